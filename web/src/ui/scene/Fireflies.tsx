import './scene.css';

// The drawing is shared with the home scene's lantern; its glow is in scene.css
// and in the home scene's own styles.
export { Fireflies, fireflies } from '../Fireflies';
