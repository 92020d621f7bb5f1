// A module Worker that rewrites what it is sent with the package's browser entry.
import {rewrite} from '/npm/browser.mjs';

self.onmessage = async (event) => {
  try {
    self.postMessage({output: await rewrite(event.data, {transform: 'rotate_90'})});
  } catch (error) {
    self.postMessage({error: `${error.name}: ${error.message}`});
  }
};
