// The routine tables the rasterizer indexes when it attaches a target:
// pixel readers and writers by target format, the three converters to
// palette indices, the solid span writers and the three edge rules. One
// instance is built per process (the CoreGlobals' raster slot holds it when
// the slot is registered); the shared bilinear and square tables live with
// the fills (BitmapBuffer.h, FillRecord.h).
#pragma once
#include <cstdint>

#include "graphics/raster/PixelFormats.h"

class Rasterizer;
class CoreGlobals;
struct ActiveEdge;

// Called at each crossing of an active edge.
using EdgeRuleRoutine = void (*)(Rasterizer* r, ActiveEdge* edge);

struct SpanRoutineTables {
  IndexConverter converters[3] = {};  // 0 plain, 1 ordered 8x8 dither, 2 error diffusion
  PixelWriter writers[kTargetFormatCount] = {};
  FillSpanRoutine solidSpanWriters[kTargetFormatCount] = {};
  PixelReader readers[kTargetFormatCount] = {};
  EdgeRuleRoutine edgeRules[3] = {};  // both-fills toggle, even-odd, non-zero winding
  bool simdAvailable = false;         // Only the portable routines exist: always false.
};

// Fills a table set from the pixel-format routines and the edge rules.
void BuildSpanRoutineTables(SpanRoutineTables& tables);

// The tables of the globals' raster slot, or (null globals, or an empty
// slot) a process-wide instance built on first use.
const SpanRoutineTables* GetSpanRoutineTables(CoreGlobals* globals);

// Registers the raster slot's create and destroy hooks with the CoreGlobals.
// Idempotent; takes effect at the next first Init.
void RegisterRasterTablesSlot();
