// libFuzzer target: the wire decoders, both directions. Whatever decodes must encode to
// bytes that decode again, to the same bytes (transform samples, being quantised, only
// need to decode).
#include <cstdint>
#include <cstdlib>

#include "FuzzSeeds.h"

using namespace vel::proto;

namespace {

template <class Variant>
void RoundTrip(std::span<const uint8_t> bytes) {
    Variant first;
    if (!Decode(bytes, first)) return;
    auto again = Encode(first);
    Variant second;
    if (!Decode(again, second)) std::abort(); // what decoded once must decode after encoding
    // And encode the same again; transform samples are quantised, so only they may move.
    if (!std::holds_alternative<Stream>(second) && !(Encode(second) == again)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vel::fuzz::WriteSeeds(vel::fuzz::ClientSeeds(), "client-");
    vel::fuzz::WriteSeeds(vel::fuzz::ServerSeeds(), "server-");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    RoundTrip<ClientMessage>(bytes);
    RoundTrip<ServerMessage>(bytes);
    PeekHelloVersion(bytes);
    return 0;
}
