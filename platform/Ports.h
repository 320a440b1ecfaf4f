#pragma once
// The bound of a TCP port number, here rather than in the store because the
// updater checks its proxy and download ports too and links only this layer.

namespace bv {

// The highest TCP port, the top of every port setting's range.
inline constexpr int kMaxPort = 65535;

} // namespace bv
