#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace bscan {

// How one axis of a picture reads: the value (in the program's unit) at
// image pixel p is valueAtZero + (p - zeroPixel) x perPixel. perPixel is
// signed (values may fall to the right or upwards); 0 means no scale.
struct ScaleAxis
{
    double zeroPixel = 0.0;
    double valueAtZero = 0.0;
    double perPixel = 0.0;

    bool Valid() const;
    double ValueAt(double pixel) const;
    // The (fractional) image pixel of a value; zeroPixel without a scale.
    double PixelOf(double value) const;
};

// The scale of a ruler beside the B-scan picture: labelled ticks at the
// smallest step of 0.01, 0.02, 0.05, 0.1 ... whose length exceeds 60 ruler
// pixels, five minor ticks per label step.
struct RulerScale
{
    static constexpr int Corner = 20;          // first pixels of the horizontal ruler
    static constexpr int MinLabelDistance = 60;

    bool valid = false;        // false: background and baseline only
    double step = 0.0;         // physical distance between labels
    int decimals = 0;          // N: 4 for a step of 0.01, one less per decade
    int labelDecimals = 0;     // max(N - 2, 0)
    int markerDecimals = 0;    // max(N, 0)
    float labelStep = 0.0f;    // step + 0.0001
    float minorSpacing = 0.0f; // pixels between ticks (a fifth of a label step)
};

// range: physical length spanned by pixels image pixels; the ruler's client
// extent is width (horizontal) or height. A ruler length L or a physical
// length C that is not a positive finite number gives no scale.
RulerScale ComputeRulerScale(float range, int pixels, int width, int height, bool horizontal);
// The same for a ruler beside a picture that reads by `axis`.
RulerScale ComputeRulerScale(const ScaleAxis& axis, int width, int height, bool horizontal);

// Label of a major tick: "%3.Df", trailing "0"s and then "." dropped when it
// holds a point ("1.50" -> "1.5", " 10" stays).
QString RulerLabelText(double value, int labelDecimals);
// Marker value text: "%3.Mf" as it is; a value that rounds to zero reads
// as zero, without a sign.
QString RulerMarkerText(double value, int markerDecimals);

// The ticks of a ruler: every fifth of a label step of the axis's values,
// at the image pixel that holds that value, for the image pixels scroll ..
// scroll + length - 1 that the ruler's length shows beside the picture.
struct RulerTick
{
    int at = 0;          // along the ruler, after its corner: image pixel - scroll
    bool major = false;  // labelled
    double value = 0.0;
};
std::vector<RulerTick> ComputeRulerTicks(const RulerScale& scale, const ScaleAxis& axis, int scroll, int length);

// Value under the marker: that of the image pixel beside it (horizontal
// rulers count from their corner).
double RulerMarkerValue(int marker, int scroll, const ScaleAxis& axis, bool horizontal);

// Where the marker's value text goes: on the far side of the marker, or
// flipped to the near side when it would pass the ruler's end.
struct MarkerTextPlace
{
    int x = 0;                // the anchor along the ruler
    bool afterMarker = true;  // text starts at x; false: text ends at x
};
MarkerTextPlace PlaceMarkerText(int marker, int textLength, int rulerLength);

// Where the label of a major tick at `tick` along a ruler starts: just
// past its tick (right of it on the top ruler, below it on the side ruler),
// so that the tick never runs through its text; none when the label would
// not lie whole before the ruler's end (its tick stays).
inline constexpr int LabelGap = 2;
std::optional<int> PlaceRulerLabel(int tick, int textLength, int rulerLength);

// A major tick's label as the ruler draws it: its text (the format's
// leading blanks dropped) and the box it takes along the ruler, from start
// for length pixels. Horizontal rulers count from their left edge, the
// corner included.
struct RulerLabelBox
{
    int tick = 0;
    QString text;
    int start = 0;
    int length = 0;
};
// The labels of the major ticks in view, each placed by PlaceRulerLabel;
// textLength measures a text in the ruler's font.
std::vector<RulerLabelBox> LayoutRulerLabels(const RulerScale& scale, const ScaleAxis& axis, int scroll,
                                             int rulerLength, bool horizontal,
                                             const std::function<int(const QString&)>& textLength);

} // namespace bscan
