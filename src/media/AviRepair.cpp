/*
 * Finds AVI recordings that were cut off before their header was completed and rebuilds them by
 * copying their compressed packets into a new AVI, without decoding. RepairUnfinishedRecordings
 * clears leftovers in each folder, lets InspectAvi pick the unfinished files and passes them to
 * RepairAvi. That writes a temporary file beside the recording through Remux and renames it over
 * the recording only once it is finished, so a failed repair leaves the recording in place.
 * Nothing here checks whether a file is still being written, so it has to run while no recorder is
 * writing to these folders.
 */
#include "media/AviRepair.h"

#include "media/FFmpegHandles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "media/RecorderTypes.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {
uint32_t Le32(const char* p)
{
    // Each char goes through uint8_t first, since a negative one would otherwise spread its sign
    // into the higher bytes. The bytes 10 02 00 00 (hex) give 0x210, which is 528, on a host of
    // either byte order.
    return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24;
}

bool SetError(QString* error, const QString& text)
{
    // The constant false lets a caller report and fail in one return statement.
    if (error) *error = text;
    return false;
}

// Copies every packet of in into out; returns the number of packets or -1.
int64_t Remux(const QString& from, const QString& to, QString* error)
{
    AVFormatContext* raw = nullptr;
    const QByteArray src = from.toUtf8();
    if (avformat_open_input(&raw, src.constData(), nullptr, nullptr) < 0) {
        SetError(error, QStringLiteral("cannot open ") + from);
        return -1;
    }
    // Ownership passes to the handle only after a successful open, because avformat_open_input
    // frees the context itself when it fails.
    orvanta::media::TInputPtr in(raw);
    if (avformat_find_stream_info(in.get(), nullptr) < 0) {
        SetError(error, QStringLiteral("cannot read the streams of ") + from);
        return -1;
    }
    AVFormatContext* outRaw = nullptr;
    const QByteArray dst = to.toUtf8();
    // The format is named outright because FFmpeg could not guess it from a name ending in
    // ".repair".
    if (avformat_alloc_output_context2(&outRaw, nullptr, "avi", dst.constData()) < 0 || !outRaw) {
        SetError(error, QStringLiteral("cannot set up AVI output"));
        return -1;
    }
    orvanta::media::TOutputPtr out(outRaw);
    // Maps input stream numbers to output ones, with -1 for streams left out: data, video, audio
    // becomes -1, 0, 1.
    std::vector<int> map(in->nb_streams, -1);
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* s = in->streams[i];
        if (s->codecpar->codec_type != AVMEDIA_TYPE_VIDEO && s->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        AVStream* o = avformat_new_stream(out.get(), nullptr);
        if (!o || avcodec_parameters_copy(o->codecpar, s->codecpar) < 0) {
            SetError(error, QStringLiteral("cannot copy the streams"));
            return -1;
        }
        o->time_base = s->time_base;
        o->avg_frame_rate = s->avg_frame_rate;
        o->r_frame_rate = s->r_frame_rate;
        map[i] = o->index;
    }
    if (avio_open(&out->pb, dst.constData(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(out.get(), nullptr) < 0) {
        SetError(error, QStringLiteral("cannot write ") + to);
        return -1;
    }
    orvanta::media::TPacketPtr pkt(av_packet_alloc());
    int64_t packets = 0;
    // A negative result means the end or a read error alike; for a cut file both simply end the
    // copy, and the packets read so far are kept.
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        const int target = pkt->stream_index < static_cast<int>(map.size()) ? map[pkt->stream_index] : -1;
        // The last chunk of a cut file may be short; it would only decode to garbage.
        if (target < 0 || (pkt->flags & AV_PKT_FLAG_CORRUPT) || pkt->size == 0) {
            av_packet_unref(pkt.get());
            continue;
        }
        // avformat_write_header may replace the time base requested above, so the timestamps are
        // converted to the one the output stream has now.
        av_packet_rescale_ts(pkt.get(), in->streams[pkt->stream_index]->time_base,
                             out->streams[target]->time_base);
        pkt->stream_index = target;
        // The byte position belonged to the source file; -1 marks it as unknown.
        pkt->pos = -1;
        // This call takes over the packet's data and leaves the packet blank, so no unref is
        // needed before the next read.
        if (av_interleaved_write_frame(out.get(), pkt.get()) < 0) {
            SetError(error, QStringLiteral("cannot write ") + to);
            return -1;
        }
        ++packets;
    }
    // The trailer comes first, as it writes the index and fills in the sizes that InspectAvi
    // checks; closing then flushes the buffer and can still report a failed write.
    if (av_write_trailer(out.get()) < 0 || avio_closep(&out->pb) < 0) {
        SetError(error, QStringLiteral("cannot finish ") + to);
        return -1;
    }
    return packets;
}
}  // namespace

TAviState InspectAvi(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return TAviState::NotAvi;
    char head[12];
    if (file.read(head, 12) != 12 || memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "AVI ", 4) != 0)
        return TAviState::NotAvi;
    // The stored size leaves out the 8 bytes of "RIFF" and the size itself, but counts the 4 of
    // "AVI ". In a file of 1000 bytes, 992 is complete, while 0 or 2000 is unfinished.
    const uint32_t riffSize = Le32(head + 4);
    // The muxer fills the size in when it closes the file; an OpenDML file
    // (several RIFF parts) has a first part shorter than the file.
    if (riffSize < 4 || static_cast<qint64>(riffSize) + 8 > file.size()) return TAviState::Unfinished;
    return TAviState::Complete;
}

// True means that no unfinished file is left at path: it was either replaced by the repaired one
// or, having no packet to copy, removed.
bool RepairAvi(const QString& path, QString* error)
{
    const QFileInfo info(path);
    // Taken before the replacement, which would otherwise carry the time of the repair.
    const QDateTime modified = info.lastModified();
    const QString temp = path + QStringLiteral(".repair");
    QFile::remove(temp);
    const int64_t packets = Remux(path, temp, error);
    if (packets < 0) {
        QFile::remove(temp);
        return false;
    }
    if (packets == 0) {
        QFile::remove(temp);
        qCInfo(lcRecording) << "removing" << path << "which holds no frame";
        if (!QFile::remove(path)) return SetError(error, QStringLiteral("cannot remove ") + path);
        return true;
    }
    {
        // The inner block closes the file before the rename. A time that cannot be set does not
        // fail the repair.
        QFile repaired(temp);
        if (repaired.open(QIODevice::ReadWrite))
            repaired.setFileTime(modified, QFileDevice::FileModificationTime);
    }
    // The POSIX rename replaces an existing target in one step, whereas QFile::rename refuses when
    // the target exists.
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temp);
        return SetError(error, QStringLiteral("cannot replace ") + path);
    }
    return true;
}

int RepairUnfinishedRecordings(const QStringList& folders)
{
    int repaired = 0;
    QStringList seen;
    for (const QString& folder : folders) {
        // Cleaning makes "/rec/" and "/rec" equal, so a folder listed twice is scanned once. An
        // empty path is skipped because QDir would take it as the current folder.
        const QString clean = QDir::cleanPath(folder);
        if (clean.isEmpty() || seen.contains(clean)) continue;
        seen << clean;
        const QDir dir(clean);
        // A repair interrupted by another cut leaves its temporary file behind, and so
        // does a recording cut before its first frame or while it wrote itself again at
        // its measured frame rate (the recording itself is whole beside it then).
        const QStringList stalePatterns{QStringLiteral("*.avi.repair"),
                                        QStringLiteral("*.avi") + QLatin1String(kWritingSuffix)};
        for (const QString& stale : dir.entryList(stalePatterns, QDir::Files))
            QFile::remove(dir.filePath(stale));
        // The names are listed in full before the loop starts, so replacing or removing files does
        // not disturb it.
        for (const QString& name : dir.entryList({QStringLiteral("*.avi")}, QDir::Files)) {
            const QString path = dir.filePath(name);
            if (InspectAvi(path) != TAviState::Unfinished) continue;
            QString error;
            if (RepairAvi(path, &error)) {
                ++repaired;
                qCInfo(lcRecording) << "repaired the unfinished recording" << path;
            } else {
                // One recording that cannot be repaired does not stop the others; it stays as it
                // is and is tried again on the next call.
                qCWarning(lcRecording) << "could not repair" << path << ":" << error;
            }
        }
    }
    return repaired;
}
