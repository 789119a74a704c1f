/*
 * Blanks a dictionary entry in place, then sets its movie, id and empty bounds.
 */
#include "movie/Character.h"

#include <cstring>

void InitCharacter(Character& c, MovieTimeline* movie, uint32_t id) {
  std::memset(static_cast<void*>(&c), 0, sizeof(c));
  c.movie = movie;
  c.id = id;
  RectSetEmpty(c.bounds);
}
