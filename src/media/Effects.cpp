/*
 * Turns a set of picture effects into a libavfilter chain and runs decoded frames through it,
 * giving BGRA frames. EffectsFilterChain writes the chain as text, TImpl::Build links it between a
 * buffer source and a buffersink, and Filter pushes one frame in and pulls one out. The graph is
 * built late: SetEffects only drops the old one, and the next Filter call builds for the size and
 * pixel format of its frame. When Fail ends a build, those values stay recorded, so the same input
 * is refused at once until the effects or the input change.
 */
#include "media/Effects.h"

#include <algorithm>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "media/MediaLog.h"

// Has to agree with EffectsFilterChain: settings that pass here add no filter there. Pixellization
// of 1 or less counts as unchanged in both.
bool TVideoEffects::IsIdentity() const
{
    return Brightness == 0 && Contrast == 0 && Saturation == 0 && Hue == 0 && Rotation == rt_0_deg &&
           Deinterlacing == di_Disabled && Pixellization <= 1 && !FlipHorizontal && !FlipVertical &&
           !InvertColors && !GrayScale;
}

namespace {

// Four decimals keep neighbouring brightness levels apart: one step is about 0.0034, which two
// decimals would round to zero.
std::string Num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

}  // namespace

// Filters run in the order they are pushed. Rotation comes after the steps that scale back to
// width x height, because a quarter turn swaps the two.
std::string EffectsFilterChain(const TVideoEffects& e, int width, int height)
{
    std::vector<std::string> f;
    // Deinterlacing first: it needs the fields as the camera sent them.
    if (e.Deinterlacing == di_FullSize)
        f.push_back("yadif=mode=send_frame:parity=auto:deint=all");
    else if (e.Deinterlacing == di_HalfSize)
        // One field, line-doubled back to the full height: half the vertical detail, no combing.
        f.push_back("field=type=top,scale=" + std::to_string(width) + ":" + std::to_string(height) +
                    ":flags=neighbor");

    // Brightness adds to the levels (128 = half the range); contrast and saturation
    // scale around the middle, 0 leaving the picture as it is and the lowest value
    // giving flat grey or no colour at all.
    const int brightness = std::clamp(e.Brightness, -128, 128);
    const int contrast = std::clamp(e.Contrast, -128, 128);
    const int saturation = std::clamp(e.Saturation, -64, 64);
    // With the clamped values, brightness 128 gives 0.4294, contrast 64 gives 1.5 and saturation
    // -64 gives 0. Contrast and saturation both end at 2 on the high side.
    if (brightness != 0 || contrast != 0 || saturation != 0)
        // eq works on limited-range luma: 219 steps carry the 255 of the picture.
        f.push_back("eq=brightness=" + Num(brightness * 219.0 / 255.0 / 256.0) + ":contrast=" +
                    Num((128 + contrast) / 128.0) + ":saturation=" + Num((64 + saturation) / 64.0));
    const int hue = std::clamp(e.Hue, -180, 180);
    if (hue != 0) f.push_back("hue=h=" + std::to_string(hue));
    // Runs after eq, so the picture loses its colour whatever saturation was set.
    if (e.GrayScale) f.push_back("hue=s=0");
    if (e.InvertColors) f.push_back("negate");
    // Averages each block down to one pixel, then enlarges without smoothing. 1920 x 1080 with
    // blocks of 16 goes through 120 x 67, so the blocks come out slightly taller than 16 rows.
    if (e.Pixellization > 1 && width > 0 && height > 0) {
        const int block = std::min(e.Pixellization, std::max(width, height));
        // The lower bound of 1 matters for narrow pictures: 640 x 480 with a block of 640 would
        // give a height of 0, which scale reads as "keep the input size".
        const int w = std::max(1, width / block), h = std::max(1, height / block);
        f.push_back("scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=area,scale=" +
                    std::to_string(width) + ":" + std::to_string(height) + ":flags=neighbor");
    }
    // Quarter turns change the output size, 1920 x 1080 becoming 1080 x 1920, so the size must be
    // read from the filtered frame.
    switch (e.Rotation) {
        case rt_90_deg:
            f.push_back("transpose=clock");
            break;
        case rt_180_deg:
            f.push_back("hflip,vflip");
            break;
        case rt_270_deg:
            f.push_back("transpose=cclock");
            break;
        case rt_0_deg_mirror:
            f.push_back("hflip");
            break;
        case rt_90_deg_mirror:
            f.push_back("transpose=clock,hflip");
            break;
        case rt_180_deg_mirror:
            f.push_back("vflip");
            break;  // 180 degrees then a mirror is a vertical flip
        case rt_270_deg_mirror:
            f.push_back("transpose=cclock,hflip");
            break;
        default:
            break;
    }
    // The flips act on the picture as already rotated, so FlipHorizontal together with
    // rt_0_deg_mirror cancels out.
    if (e.FlipHorizontal) f.push_back("hflip");
    if (e.FlipVertical) f.push_back("vflip");
    std::string chain;
    for (const auto& s : f) chain += (chain.empty() ? "" : ",") + s;
    return chain;
}

// Graph owns Source and Sink. Width, Height and Format describe the input of the last build,
// whether it worked or not; Format -1 matches no real frame.
struct TEffectsGraph::TImpl {
    TVideoEffects Effects;
    AVFilterGraph* Graph = nullptr;
    AVFilterContext* Source = nullptr;
    AVFilterContext* Sink = nullptr;
    int Width = 0, Height = 0, Format = -1;
    bool Failed = false;

    ~TImpl() { Free(); }
    void Free()
    {
        avfilter_graph_free(&Graph);
        // Both filters were freed with the graph, so the pointers would dangle.
        Source = Sink = nullptr;
    }

    bool Build(const AVFrame* in)
    {
        Free();
        // Recorded before any step can fail, so that Filter recognises an input whose build
        // failed.
        Width = in->width;
        Height = in->height;
        Format = in->format;
        Failed = false;
        Graph = avfilter_graph_alloc();
        if (!Graph) return false;
        Graph->nb_threads = 1;  // the decoder has the cores already
        char args[256];
        // A numerator of 0 means the aspect ratio is unknown; square pixels are assumed then.
        const AVRational sar = in->sample_aspect_ratio.num > 0 ? in->sample_aspect_ratio : AVRational{1, 1};
        std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=%d/%d",
                      in->width, in->height, in->format, sar.num, sar.den);
        if (avfilter_graph_create_filter(&Source, avfilter_get_by_name("buffer"), "in", args, nullptr,
                                         Graph) < 0 ||
            avfilter_graph_create_filter(&Sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                         Graph) < 0)
            return Fail("cannot create the filter ends");
        // As the sink accepts BGRA only, libavfilter adds the needed conversion itself when the
        // graph is configured.
        const enum AVPixelFormat formats[] = {AV_PIX_FMT_BGRA, AV_PIX_FMT_NONE};
        if (av_opt_set_int_list(Sink, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN) < 0)
            return Fail("cannot ask for BGRA");
        std::string chain = EffectsFilterChain(Effects, in->width, in->height);
        // The parser needs at least one filter to link; "null" passes pictures through, and the
        // conversion to BGRA still happens.
        if (chain.empty()) chain = "null";
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        // The names are seen from outside the chain: the source's open output feeds the chain's
        // first input, and the chain's last output feeds the sink.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = Source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = Sink;
        const int parsed = avfilter_graph_parse_ptr(Graph, chain.c_str(), &inputs, &outputs, nullptr);
        // The parser updates both lists and may leave entries in them, so they are freed before
        // its result is looked at.
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (parsed < 0) return Fail("cannot parse " + chain);
        if (avfilter_graph_config(Graph, nullptr) < 0) return Fail("cannot configure " + chain);
        return true;
    }

    // Returns false so that Build can return it directly. Setting Failed after Free keeps the
    // warning from repeating for each frame.
    bool Fail(const std::string& why)
    {
        qCWarning(lcMedia) << "picture effects:" << why.c_str();
        Free();
        Failed = true;
        return false;
    }
};

TEffectsGraph::TEffectsGraph() : FImpl(std::make_unique<TImpl>()) {}
TEffectsGraph::~TEffectsGraph() = default;

void TEffectsGraph::SetEffects(const TVideoEffects& effects)
{
    // Setting the same effects again keeps a working graph, with any pictures yadif holds, and
    // does not retry a failed one.
    if (effects == FImpl->Effects && (FImpl->Graph || FImpl->Failed)) return;
    FImpl->Effects = effects;
    FImpl->Free();
    FImpl->Failed = false;
    FImpl->Format = -1;
}

// Null means no picture for this call, not always a broken graph: the next frame goes on with the
// same graph if it has one.
AVFrame* TEffectsGraph::Filter(const AVFrame* in)
{
    TImpl& d = *FImpl;
    if (!d.Graph || d.Width != in->width || d.Height != in->height || d.Format != in->format) {
        if (d.Failed && d.Width == in->width && d.Height == in->height && d.Format == in->format)
            return nullptr;
        if (!d.Build(in)) return nullptr;
    }
    // The clone shares the pixel data of a reference-counted frame and leaves the caller's frame
    // untouched. With KEEP_REF the source takes its own reference, so the clone is freed on both
    // paths.
    AVFrame* copy = av_frame_clone(in);
    if (!copy) return nullptr;
    if (av_buffersrc_add_frame_flags(d.Source, copy, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
        av_frame_free(&copy);
        return nullptr;
    }
    av_frame_free(&copy);
    AVFrame* out = av_frame_alloc();
    if (av_buffersink_get_frame(d.Sink, out) < 0) {
        av_frame_free(&out);
        return nullptr;  // yadif may hold the first picture back
    }
    return out;
}
