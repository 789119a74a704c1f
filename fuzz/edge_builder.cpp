// The edge builder and stroker over arbitrary paths: the bytes choose the AA
// factor, the clip flag, pass-through mode and the fills, then a sequence of
// fill curves, stroke segments with any width, stroke ends and joins, with
// coordinates near the stage or anywhere in 32 bits. Every emitted edge must
// be one the rasterizer can step: downward, monotonic in y, curves at most
// 256 rows tall, and named fills; the split depth must come back to 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "foundation/QuadCurve.h"
#include "graphics/raster/EdgeBuilder.h"

namespace {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
  int32_t S32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(U8()) << (8 * i);
    return int32_t(v);
  }
  bool More() const { return pos_ < size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

class FuzzContext : public EdgeBuildContext {
 public:
  FuzzContext(int32_t factor, bool passThrough) : factor_(factor), passThrough_(passThrough) {}
  int32_t AntialiasFactor() const override { return factor_; }
  bool PassThrough() const override { return passThrough_; }
  RasterEdge* NewRasterEdge() override {
    if (edges_.size() >= 100000) return nullptr;
    edges_.emplace_back();
    return &edges_.back();
  }

 private:
  int32_t factor_;
  bool passThrough_;
  std::deque<RasterEdge> edges_;
};

// Mostly near the stage, sometimes far off, sometimes anywhere.
int32_t Coordinate(Bytes& in) {
  const uint8_t mode = in.U8();
  if (mode < 8) return in.S32();
  if (mode < 32) return (int32_t(in.U8()) << 8 | in.U8()) * 2 - 65536;
  return int32_t(in.U8()) * 2 - 16;
}

Point PointFrom(Bytes& in) {
  const int32_t x = Coordinate(in);
  return Point{x, Coordinate(in)};
}

alignas(16) unsigned char fillStorage[2][16];

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const uint8_t setup = in.U8();
  const int32_t factor = 1 << (setup % 3);
  const bool passThrough = (setup & 0x80) != 0;
  FuzzContext context(factor, passThrough);
  RasterEdge* head = nullptr;
  EdgeBuilder builder(&context, &head);
  builder.clipFlag = (setup & 0x08) != 0;
  FillRecord* fills[3] = {nullptr, reinterpret_cast<FillRecord*>(fillStorage[0]),
                          reinterpret_cast<FillRecord*>(fillStorage[1])};

  for (int op = 0; op < 48 && in.More(); ++op) {
    const uint8_t kind = in.U8();
    switch (kind % 6) {
      case 0: {
        builder.fill0 = fills[in.U8() % 3];
        builder.fill1 = fills[in.U8() % 3];
        builder.rule = in.U8() % 3;
        break;
      }
      case 1: {
        QuadCurve c;
        const Point a = PointFrom(in), k = PointFrom(in), b = PointFrom(in);
        QuadCurve::Set(a, k, b, c);
        builder.AddFillCurve(c);
        break;
      }
      case 2:
        builder.SetLineStyle(in.U8() % 2 ? int32_t(in.U8()) : Coordinate(in) & 0xFFFF, fills[1]);
        break;
      case 3: {
        QuadCurve c;
        const Point a = PointFrom(in), b = PointFrom(in);
        if (in.U8() & 1) {
          QuadCurve::MakeLine(a, b, c);
        } else {
          QuadCurve::Set(a, PointFrom(in), b, c);
        }
        builder.AddStrokeCurve(c);
        break;
      }
      case 4:
        builder.EndStroke();
        break;
      default: {
        const Point a = PointFrom(in), b = PointFrom(in), centre = PointFrom(in);
        builder.AddRoundJoin(a, b, centre);
        break;
      }
    }
    Check(builder.depth == 0);
  }

  for (const RasterEdge* e = head; e; e = e->next) {
    if (passThrough) continue;
    Check(e->fill0 != nullptr);
    Check(e->y1 < e->y2);
    Check(e->y1 <= e->cy && e->cy <= e->y2);
    Check(e->direction == 1 || e->direction == -1);
    Check(e->rule <= 2);
    if (!e->isLine) Check(e->y2 - e->y1 <= EdgeBuilder::kMaxCurveHeight);
  }
  return 0;
}
