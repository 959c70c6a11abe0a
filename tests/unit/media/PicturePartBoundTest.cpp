// An HTTP camera whose picture part outgrows the bound breaks its stream: the source
// hangs up at the bound, whatever length the part announced, and treats the stream
// as any broken one (re-opened, or lost).

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "../net/FloodPeer.h"
#include "MediaTestUtil.h"
#include "media/FFmpegSession.h"
#include "media/Jpeg.h"
#include "media/StreamSource.h"

namespace {

std::string Part(const std::string& headers, const std::string& body = std::string())
{
    return "--frame\r\nContent-Type: image/jpeg\r\n" + headers + "\r\n" + body;
}

}  // namespace

TEST(PicturePartBound, PartBeyondTheBoundIsABrokenStream)
{
    const std::vector<uint8_t> jpeg = EncodeJpeg(*MakeSolidFrame(64, 48, 0xff4080c0), 80);
    const std::string picture(jpeg.begin(), jpeg.end());
    const std::string good =
        Part("Content-Length: " + std::to_string(picture.size()) + "\r\n", picture + "\r\n");
    const std::string http =
        "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=frame\r\n\r\n";
    const std::string huge = "Content-Length: 2000000000\r\n";
    const size_t budget = 4 * size_t(orvanta::media::MaxPicturePartBytes);
    // A picture that never ends: the good one without its end marker.
    const std::string endless = picture.substr(0, picture.size() - 2);
    struct {
        const char* name;
        const char* path;
        std::string head;
        bool showsPicture;  // a good picture comes first
    } cases[] = {
        {"2 GB part first", "/stream.mjpg", http + Part(huge), false},
        {"2 GB part after a good picture", "/stream.mjpg", http + good + Part(huge), true},
        {"endless part without a length after a good picture", "/stream.mjpg", http + good + Part(""), true},
        {"polled picture of 2 GB", "/snapshot.jpg",
         "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n" + huge + "\r\n" + endless, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFloodPeer camera(c.head, std::string(65536, '\x55'), budget);
        ASSERT_NE(camera.Port(), 0);
        TSourceConfig config;
        config.Url = QStringLiteral("http://127.0.0.1:%1%2").arg(camera.Port()).arg(QLatin1String(c.path));
        config.ForcedCodec = QStringLiteral("HTTP_TVG");
        std::atomic<int> started{0}, lost{0};
        TSourceSink sink;
        sink.Frame = [](const TVideoFramePtr&) {};
        sink.Event = [&](const TSourceEvent& e) {
            if (e.Kind == TSourceEvent::se_Started) ++started;
            if (e.Kind == TSourceEvent::se_Lost) ++lost;
        };
        auto source = std::make_unique<TStreamSource>(config, sink, TVideoEffects());
        source->Start();
        // Broken: lost, or re-opened after the camera's connection ended.
        ASSERT_TRUE(WaitFor([&] { return lost > 0 || camera.Finished().size() >= 2; }, 60000));
        source.reset();
        EXPECT_EQ(started > 0, c.showsPicture);
        // Every connection ended by the source, long before the camera's budget.
        for (const auto& connection : camera.Finished()) EXPECT_TRUE(connection.ClientHungUp);
    }
}
