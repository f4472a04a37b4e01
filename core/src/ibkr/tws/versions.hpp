// The TWS API server versions this client speaks, and the versions at which a message gains
// or loses fields within that range.
//
// Offered range "v157..176":
// - 176 is the highest version of the vendor's stable 10.19 client, so every field the
//   protocol carries at 176 is written out in two independent public decoders (the vendor's
//   Python client and ib_insync) and can be checked against both.
// - 157 is the lowest version the independent decoder supports: every gate between 157 and
//   176 is cross-checked in both; every gate below 157 is simply always on here.
// - Current TWS and IB Gateway builds negotiate min(their max, ours) = 176, so they work.
//   Above 200 the protocol turns binary (protobuf), which this client does not speak.
#pragma once

namespace vellix_core::ibkr::tws::versions {

inline constexpr int kMin = 157;
inline constexpr int kMax = 176;
inline constexpr const char* kOffered = "v157..176";

inline constexpr int kDuration = 158;
inline constexpr int kPostToAts = 160;
inline constexpr int kAutoCancelParent = 162;
inline constexpr int kFractionalSizeSupport = 163;
inline constexpr int kSizeRules = 164;
inline constexpr int kAdvancedOrderReject = 166;
inline constexpr int kManualOrderTime = 169;
inline constexpr int kPegBestPegMidOffsets = 170;
inline constexpr int kBondIssuerId = 176;

}  // namespace vellix_core::ibkr::tws::versions
