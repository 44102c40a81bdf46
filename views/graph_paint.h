// The picture of the graph area: ticks, grid, bars or a line with circles, drawn off-screen.
#pragma once

#include <array>
#include <cstdint>

#include "views/graph_model.h"

class QBrush;
class QImage;
class QPainter;

namespace tessun {

struct PixelRect {
    int left, top, right, bottom;  // right and bottom excluded
    bool operator==(const PixelRect&) const = default;
};
struct PixelPoint {
    int x, y;
    bool operator==(const PixelPoint&) const = default;
};

// Everything the graph area shows, in its own pixels.
struct GraphShapes {
    int plotHeight = 0;  // H: the data area above the tick band
    int tickCount = 0;
    std::array<int, kAxisNumbers> ticks{};
    std::array<int, 11> grid{};
    int barCount = 0;
    std::array<PixelRect, kMaxBins> bars{};
    int pointCount = 0;
    std::array<PixelPoint, kMaxBins> points{};
    bool operator==(const GraphShapes&) const = default;
};

GraphShapes ComputeShapes(const GraphModel& m, int32_t kind, bool cumulative, int width, int height);

// Paints the shapes over width x height from the painter's origin, the bars with barBrush.
void PaintGraph(QPainter& painter, const GraphShapes& shapes, int width, int height, const QBrush& barBrush);
// The same, into an off-screen picture.
QImage RenderGraph(const GraphShapes& shapes, int width, int height, const QBrush& barBrush);

}  // namespace tessun
