// Pictures as sixel graphics, for terminals that draw them (xterm -ti vt340,
// mlterm, foot, WezTerm, Windows Terminal): each pixel a pixel of the
// terminal. Gray pictures keep 256 levels; colour ones take 256 colours
// chosen for the picture by a median cut of its own colours, each pixel
// the mean colour of its box, without dithering.
#ifndef KOLM_VIEWER_SIXEL_H_
#define KOLM_VIEWER_SIXEL_H_

#include <string>

#include "viewer/picture.h"

// The picture as one sixel image, from its DCS introducer to the string
// terminator, followed by a new line.
std::string SixelText(const Picture& picture);

#endif  // KOLM_VIEWER_SIXEL_H_
