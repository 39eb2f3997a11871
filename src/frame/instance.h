// The one library-wide MessageCodec, constructed when the library loads.
#ifndef KVX_FRAME_INSTANCE_H
#define KVX_FRAME_INSTANCE_H

#include "frame/message_codec.h"

namespace kvx {

extern const MessageCodec theCodec;

}  // namespace kvx

#endif
