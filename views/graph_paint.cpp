/*
 * Draws the graph area in two steps: the model is first reduced to pixel shapes, and the shapes
 * are then painted, directly or into an image. Shapes hold plain integers and can be compared, so
 * a caller can tell whether the picture changed without painting it. They depend on the series,
 * value factor and axis maximum, so the model must be refreshed first.
 */
#include "views/graph_paint.h"

#include <algorithm>

#include <QImage>
#include <QPainter>

#include "platform/app_colors.h"

namespace tessun {

namespace {

const QColor kBarColor{128, 204, 255};
constexpr int kTickBand = 8;
constexpr int kCircleRadius = 2;

bool DrawsBars(int32_t kind) { return kind >= 1 && kind <= 3; }

}  // namespace

GraphShapes ComputeShapes(const GraphModel& m, int32_t kind, bool cumulative, int width, int height) {
    GraphShapes s;
    const int h = height;
    const int W = width;
    const int H = h - kTickBand;
    s.plotHeight = H;
    const int bins = m.binCount;

    // Both this and the later test on bins guard divisions by the bin count.
    if (bins > 0) {
        for (const TimeNumber& number : TimeAxis(m, kind)) {
            if (number.bin < 0) continue;
            // Puts the tick at the middle of the bar: at width 600 with 60 bins, bin 3 has its bar
            // from 30 to 35 and its tick at 2 + 30 = 32.
            s.ticks[s.tickCount++] = W / (4 * bins) + number.bin * W / bins;
        }
    }
    for (int k = 0; k <= 10; ++k) s.grid[k] = k * H / 10;

    if (bins <= 0 || m.axisMaximum <= 0) return s;
    const int count = std::min<int32_t>(m.plotCount, kMaxBins);
    const double axis = static_cast<double>(m.axisMaximum);
    int64_t running = 0;
    for (int t = 0; t < count; ++t) {
        const int64_t v = m.binValues[t];
        // A bin without data adds nothing: a cumulative plot repeats the running total there, and
        // a plain one skips the bin because its value is negative.
        if (v >= 0) running += v;
        const double q = m.valueFactor * static_cast<double>(cumulative ? running : v);
        if (q < 0) continue;
        // Pixels grow downward, so larger values get a smaller y: with axis 2000 and height 200, a
        // value of 500 lies at 150.
        const int y = static_cast<int>((axis - q) * H / axis);
        if (DrawsBars(kind)) {
            const int left = W * t / bins;
            s.bars[s.barCount++] = {left, y, left + W / (2 * bins), H};
        } else if (kind == 0) {
            s.points[s.pointCount++] = {W * t / bins, y};
        }
    }
    return s;
}

QImage RenderGraph(const GraphShapes& s, int width, int height, const QBrush& barBrush) {
    // At least one pixel each way, since a painter cannot work on an empty image.
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    QPainter p(&image);
    PaintGraph(p, s, width, height, barBrush);
    return image;
}

void PaintGraph(QPainter& p, const GraphShapes& s, int width, int height, const QBrush& barBrush) {
    p.fillRect(QRect(0, 0, width, height), kAppBackground);
    p.setRenderHint(QPainter::Antialiasing, false);

    // The flat cap keeps the ticks from reaching past their ends into the plot.
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::FlatCap));
    for (int i = 0; i < s.tickCount; ++i) p.drawLine(s.ticks[i], s.plotHeight, s.ticks[i], height);
    p.setPen(QPen(Qt::white, 1));
    for (const int y : s.grid) p.drawLine(0, y, width, y);

    p.setPen(QPen(kBarColor, 1));
    p.setBrush(QBrush(kBarColor));
    for (int i = 0; i < s.barCount; ++i) {
        const PixelRect& r = s.bars[i];
        p.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), barBrush);
    }
    for (int i = 0; i < s.pointCount; ++i) {
        const PixelPoint& pt = s.points[i];
        // Joins neighbours in the point list, so the line runs straight across skipped bins.
        if (i > 0) p.drawLine(s.points[i - 1].x, s.points[i - 1].y, pt.x, pt.y);
        p.drawEllipse(QRect(pt.x - kCircleRadius, pt.y - kCircleRadius, 2 * kCircleRadius, 2 * kCircleRadius));
    }
}

}  // namespace tessun
