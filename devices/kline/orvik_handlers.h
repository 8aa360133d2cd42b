// The Orvik module's request builders and answer handlers, named after the
// telegram bytes; the message table refers to them. All but the test-run
// builder are the seven-byte units' shared ones on the Orvik's world
// (KLineUnitHandlers<OrvikWorld>, kline_decode.h). Schedule thread.
#pragma once
#include <windows.h>

#include "devices/kline/orvik.h"

using OrvikHandlers = KLineUnitHandlers<OrvikWorld>;

inline constexpr auto& OnRx_81 = OrvikHandlers::OnRx_81;
inline constexpr auto& OnRx_21_02 = OrvikHandlers::OnRx_21_02;
inline constexpr auto& OnRx_21_03 = OrvikHandlers::OnRx_21_03;
inline constexpr auto& OnRx_21_04 = OrvikHandlers::OnRx_21_04;
inline constexpr auto& OnTx_A1_00 = OrvikHandlers::OnTx_A1_00;
inline constexpr auto& OnRx_A1_00 = OrvikHandlers::OnRx_A1_00;
inline constexpr auto& OnRx_14 = OrvikHandlers::OnRx_14;
inline constexpr auto& OnRx_22_1D_01 = OrvikHandlers::OnRx_22_1D_01;
inline constexpr auto& OnRx_22_1D_02 = OrvikHandlers::OnRx_22_1D_02;
inline constexpr auto& OnRx_22_1D_03 = OrvikHandlers::OnRx_22_1D_03;
inline constexpr auto& OnRx_22_1D_04 = OrvikHandlers::OnRx_22_1D_04;
inline constexpr auto& OnRx_22_1D_05 = OrvikHandlers::OnRx_22_1D_05;
inline constexpr auto& OnRx_22_1E_01 = OrvikHandlers::OnRx_22_1E_01;
inline constexpr auto& OnRx_22_1E_02 = OrvikHandlers::OnRx_22_1E_02;
inline constexpr auto& OnRx_22_1E_03 = OrvikHandlers::OnRx_22_1E_03;
inline constexpr auto& OnRx_22_22 = OrvikHandlers::OnRx_22_22;
inline constexpr auto& OnRx_10_81 = OrvikHandlers::OnRx_10_81;
inline constexpr auto& OnRx_20 = OrvikHandlers::OnRx_20;
inline constexpr auto& OnRx_34_01 = OrvikHandlers::OnRx_34_01;
inline constexpr auto& OnTx_22_21 = OrvikHandlers::OnTx_22_21;
inline constexpr auto& OnRx_22_21 = OrvikHandlers::OnRx_22_21;
inline constexpr auto& OnTx_2E_21 = OrvikHandlers::OnTx_2E_21;
inline constexpr auto& OnRx_2E_21 = OrvikHandlers::OnRx_2E_21;
inline constexpr auto& OnRx_31_01 = OrvikHandlers::OnRx_31_01;
inline constexpr auto& OnTx_31_02 = OrvikHandlers::OnTx_31_02;
inline constexpr auto& OnRx_31_02 = OrvikHandlers::OnRx_31_02;

// 31 01: asks for the diagnostic mode first.
DWORD OnTx_31_01(BYTE* pbMsg, DWORD cbMsg);
