// The smoother's engine: two running averages over the working plane, in
// place, first down the columns and then along the rows.
#ifndef KOLM_SMOOTHER_SMOOTH_H_
#define KOLM_SMOOTHER_SMOOTH_H_

// Pass 1 sets each cell of rows 1 to 199, x from 0 to 320, to the average of
// the cells below and above it; pass 2 sets each cell of columns 1 to 319,
// y from 0 to 200, to the average of its right and left neighbours. Each
// step reads a neighbour that its own pass has already replaced, so the order
// of the steps is part of the result. Reads bytes 0 to 64320 of the plane and
// writes bytes 1 to 64319.
void SmoothPlane();

#endif  // KOLM_SMOOTHER_SMOOTH_H_
