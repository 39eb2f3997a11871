// Frames and messages on a connection, for kvx host, send and proxy.
//
// API:
//   frameSpec(call)            the format of --frame KIND[,tpdu][,counts-header]
//                              (KIND binary2, bcd2, ascii4 or hex4) and --max N;
//                              usage error for anything else
//   FrameBuffer                bytes as they arrive on one connection, cut
//                              into frames with kvx_frame_read
//   fieldText(d, m, n)         field n's value (b fields as upper-case hex),
//                              empty when absent
//   setField(d, m, n, text)    kvx_msg_set with the text form (hex for b)
//   isBinaryField(d, n)
//   responseType(mti, out)     the request's type plus 10; false past 9999
//   messageJsonLine(d, m, unmask)
//                              {"mti", "fields": {"N": "value"}} with card
//                              data masked as describe masks it
//   readMessageJson(d, text, message)
//                              kvx_msg_set from pack's JSON form; throws
//                              Failure naming the field refused
#ifndef KVX_TOOLS_WIRE_H
#define KVX_TOOLS_WIRE_H

#include <cstdint>
#include <string>
#include <vector>

#include "cli.h"
#include "json.h"
#include "kvx/kvx.h"

namespace kvxtool {

KvxFrameFormat frameSpec(const Call &call);

class FrameBuffer {
public:
    explicit FrameBuffer(const KvxFrameFormat &format) : format_(format) {}

    // Room for at least `n` more bytes at space(); commit(n) after a read.
    uint8_t *space(size_t n);
    void commit(size_t n) { end_ += n; }

    // The next whole frame: its length (> 0) with `frame` filled and its
    // bytes at data(); 0 when more bytes are needed; a negative KVX_ERR_FRAME_*
    // for a header that cannot be read (the connection cannot go on).
    int32_t next(KvxFrame &frame);
    const uint8_t *data() const { return bytes_.data() + begin_; }
    // next() for the frame `offset` bytes past data() (the end of frames
    // next() and peek() gave before), its bytes at data() + offset.
    int32_t peek(size_t offset, KvxFrame &frame);
    // Drops the frame that next() gave.
    void consume(size_t n) { begin_ += n; }
    size_t pending() const { return end_ - begin_; }
    const KvxFrameFormat &format() const { return format_; }

private:
    KvxFrameFormat format_;
    std::vector<uint8_t> bytes_;
    size_t begin_ = 0;
    size_t end_ = 0;
};

std::string fieldText(const KvxDialect &dialect, const KvxMessage &message, int field);
bool isBinaryField(const KvxDialect &dialect, int field);
int32_t setField(const KvxDialect &dialect, KvxMessage &message, int field, const std::string &text);
bool responseType(const char *mti, char *out);
Json messageJsonLine(const KvxDialect &dialect, const KvxMessage &message, bool unmask);
void readMessageJson(const KvxDialect &dialect, const Json &doc, KvxMessage &message);

}  // namespace kvxtool

#endif
