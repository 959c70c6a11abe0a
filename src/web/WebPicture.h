#pragma once
// The one picture that "/frame.jpg" serves to every client: the main thread puts a
// new picture in, the first request after that encodes it once (JPEG, quality 90),
// and every further request takes the same bytes until the next picture.
// Thread: Assign on the main thread; Jpeg and the counts on any thread (one lock).

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <mutex>

class TWebPicture {
public:
    explicit TWebPicture(QImage first);

    void Assign(QImage picture);  // a new frame taken
    // The current picture's JPEG bytes. Throws std::exception when it cannot be encoded.
    QByteArray Jpeg();

    // Frames assigned, and the encodes of them (the first picture's is not counted).
    uint64_t FramesTaken() const;
    uint64_t Encodes() const;

private:
    mutable std::mutex FMutex;
    QImage FPicture;
    QByteArray FJpeg;  // empty until the current picture is first asked for
    uint64_t FFramesTaken = 0;
    uint64_t FEncodes = 0;
};

// The status marks of the web picture: a red circle at the top left while the
// camera records; a green circle with a light-green wedge on its right side at the
// bottom left while it monitors.
void DrawWebStatusMarks(QImage& picture, bool recording, bool monitoring);
