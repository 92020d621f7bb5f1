// The page's Worker (appended to the package's plain-script build, so rewriteDetailed is
// here): rewrites each file the page sends and answers with the result or the failure.
self.onmessage = async (event) => {
  const {id, data, options} = event.data;
  try {
    const result = await rewriteDetailed(new Uint8Array(data), options);
    self.postMessage({id, result}, [result.output.buffer]);
  } catch (error) {
    self.postMessage({id, error: {name: error.name, code: error.code, message: error.message}});
  }
};
