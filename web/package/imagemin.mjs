// The imagemin plugin as an ES module (imagemin itself is one).
import plugin from './imagemin.cjs';

export default plugin;
