import rainPicture from '../../assets/scenes/scene-rain.webp';
import forestPicture from '../../assets/scenes/scene-forest.webp';
import seaPicture from '../../assets/scenes/scene-sea.webp';
import firePicture from '../../assets/scenes/scene-fire.webp';
import cafePicture from '../../assets/scenes/scene-cafe.webp';
import snowPicture from '../../assets/scenes/scene-snow.webp';
import rainThumb from '../../assets/scenes/thumb-rain.webp';
import forestThumb from '../../assets/scenes/thumb-forest.webp';
import seaThumb from '../../assets/scenes/thumb-sea.webp';
import fireThumb from '../../assets/scenes/thumb-fire.webp';
import cafeThumb from '../../assets/scenes/thumb-cafe.webp';
import snowThumb from '../../assets/scenes/thumb-snow.webp';
import rainVideo from '../../assets/scenes/rest-rain-loop.mp4';
import forestVideo from '../../assets/scenes/rest-forest-loop.mp4';
import seaVideo from '../../assets/scenes/rest-sea-loop.mp4';
import fireVideo from '../../assets/scenes/rest-fire-loop.mp4';
import cafeVideo from '../../assets/scenes/rest-cafe-loop.mp4';
import snowVideo from '../../assets/scenes/rest-snow-loop.mp4';
import { FILM_FRAME, filmFrames } from './filmFrames';
import type { RestScene, RestSeat } from './placement';

/** A part of the scene art, as fractions of its width and height. */
export interface ArtBox {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
}

export interface RestSceneArt {
  readonly picture: string;
  readonly thumb: string;
  /** The looping film of the scene; without one the picture stands alone. */
  readonly video: string | null;
  /**
   * Where the film lies over the picture. Each film holds only the part of
   * its scene that moves (the rain on the window, the flames, the waves): the
   * rest of the scene is the picture itself, so nothing drawn still is
   * decoded and drawn again 24 times a second.
   */
  readonly videoBox: ArtBox;
  readonly seat: RestSeat;
}

/** A film's box as fractions of the art (the film frame has the art's proportions). */
function filmBox(scene: RestScene): ArtBox {
  const [left, top, width, height] = filmFrames[scene];
  const { width: w, height: h } = FILM_FRAME;
  return { left: left / w, top: top / h, width: width / w, height: height / h };
}

function art(scene: RestScene, picture: string, thumb: string, video: string, seat: RestSeat): RestSceneArt {
  return { picture, thumb, video, videoBox: filmBox(scene), seat };
}

/** The pictures of each rest scene and where the otter sits in it. */
export const restSceneArt: Readonly<Record<RestScene, RestSceneArt>> = {
  rain: art('rain', rainPicture, rainThumb, rainVideo, { x: 0.675, bottom: 0.285, height: 0.215, napHeight: 0.14, pose: 'nap' }),
  forest: art('forest', forestPicture, forestThumb, forestVideo, { x: 0.725, bottom: 0.355, height: 0.205, napHeight: 0.138, pose: 'nap' }),
  sea: art('sea', seaPicture, seaThumb, seaVideo, { x: 0.805, bottom: 0.33, height: 0.205, napHeight: 0.13, pose: 'read' }),
  fire: art('fire', firePicture, fireThumb, fireVideo, { x: 0.685, bottom: 0.335, height: 0.21, napHeight: 0.135, pose: 'nap' }),
  cafe: art('cafe', cafePicture, cafeThumb, cafeVideo, { x: 0.688, bottom: 0.31, height: 0.215, napHeight: 0.138, pose: 'read' }),
  snow: art('snow', snowPicture, snowThumb, snowVideo, { x: 0.68, bottom: 0.285, height: 0.215, napHeight: 0.14, pose: 'nap' }),
};
