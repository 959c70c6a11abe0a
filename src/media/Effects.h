#pragma once
// Picture effects of the video component, carried out by libavfilter on the
// decoded picture before its conversion to BGRA, so that the display, the
// detector, snapshots and recordings all see the same picture.
// TEffectsGraph is used by the source thread only.

#include <memory>
#include <string>

struct AVFrame;

enum TVideoRotation {
    rt_0_deg,
    rt_90_deg,
    rt_180_deg,
    rt_270_deg,
    rt_0_deg_mirror,
    rt_90_deg_mirror,
    rt_180_deg_mirror,
    rt_270_deg_mirror,
};

enum TVideoDeinterlacing { di_Disabled, di_HalfSize, di_FullSize };

// Values as the camera stores them: brightness and contrast -128..128, saturation
// -64..64 (0 = unchanged), hue -180..180 degrees, pixellization block size 1 and up.
// Rotation is clockwise; the mirror variants flip horizontally after rotating.
struct TVideoEffects {
    int Brightness = 0;
    int Contrast = 0;
    int Saturation = 0;
    int Hue = 0;
    TVideoRotation Rotation = rt_0_deg;
    TVideoDeinterlacing Deinterlacing = di_Disabled;
    int Pixellization = 1;
    bool FlipHorizontal = false;
    bool FlipVertical = false;
    bool InvertColors = false;
    bool GrayScale = false;

    bool IsIdentity() const;
    bool operator==(const TVideoEffects&) const = default;
};

// The libavfilter chain (without source and sink) for a picture of width x height;
// empty when the effects change nothing. Out-of-range values are clamped.
std::string EffectsFilterChain(const TVideoEffects& effects, int width, int height);

// buffer -> effects -> BGRA sink. Rebuilt when the input size or format changes.
class TEffectsGraph {
public:
    TEffectsGraph();
    ~TEffectsGraph();
    TEffectsGraph(const TEffectsGraph&) = delete;
    TEffectsGraph& operator=(const TEffectsGraph&) = delete;

    void SetEffects(const TVideoEffects& effects);
    // Filters one picture into a new BGRA frame (caller frees with av_frame_free),
    // or returns null on failure (logged once per configuration).
    AVFrame* Filter(const AVFrame* in);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
