#include "frame/instance.h"

namespace kvx {

// Stateless, so constant-initialised: it exists before any export can run.
const MessageCodec theCodec;

}  // namespace kvx
