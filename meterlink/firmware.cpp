// Firmware update: the update-mode request steps and their responses.
#include <algorithm>

#include "tessun.h"

namespace tessun {

namespace {

constexpr int32_t kPieceLength = 80;
constexpr int64_t kEraseDeadline = 5;
constexpr int64_t kRestartDeadline = 30;
constexpr std::array<uint8_t, 4> kBlankMarker{0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::array<uint8_t, 4> kCompleteMarker{0x55, 0xAA, 0x55, 0xAA};

}  // namespace

void CTessun::StartFirmwareUpdate() {
    ClearReadings();
    requestFlags = 0;
    if (mode == 1) {
        updateFlags |= UpdSendBlocks | UpdErase;
        firmwareOffset = 0;
    } else {
        updateFlags = UpdEnter | UpdErase;
    }
}

void CTessun::FirmwareStep() {
    if (updateFlags & UpdErase) {
        SendWithDeadline(Op::EraseFirmware, kEraseDeadline);
    } else if (updateFlags & UpdCheckFlash) {
        SendRequest(Op::ReadFlash);
    } else if (updateFlags & UpdSendBlocks) {
        const std::span<const uint8_t> firmware =
            ports && ports->firmware ? ports->firmware->Bytes() : std::span<const uint8_t>{};
        if (firmwareOffset >= kFirmwareLength || firmware.size() < kFirmwareLength) {
            updateFlags &= ~UpdSendBlocks;
            firmwareOffset = kFirmwareLength;
            return;
        }
        const int32_t length = std::min(kPieceLength, kFirmwareLength - firmwareOffset);
        WriteBlock(static_cast<uint32_t>(firmwareOffset), static_cast<uint32_t>(length), firmware.data() + firmwareOffset);
    } else if ((updateFlags & UpdFinish) && firmwareOffset + kPieceLength >= kFirmwareLength) {
        SendWithDeadline(Op::FinishFirmware, kRestartDeadline);
    } else if (updateFlags & UpdLeave) {
        SendWithDeadline(Op::LeaveUpdateMode, kRestartDeadline);
    }
}

uint32_t CTessun::OnFirmware(const PayloadView& p) {
    switch (static_cast<Op>(p.Opcode())) {
    case Op::EnterUpdateMode:
        updateFlags &= ~UpdEnter;
        mode = -1;
        break;
    case Op::EraseFirmware:
        updateFlags = (updateFlags & ~UpdErase) | UpdCheckFlash;
        break;
    case Op::ReadFlash: {
        // A marker that is neither blank nor complete tells nothing: the flash is read again.
        const FlashResponse flash = DecodeFlash(p);
        const bool known = flash.marker == kBlankMarker || flash.marker == kCompleteMarker;
        if (flash.address != kFlashMarkerAddress || flash.length != 4 || !known) return kUnusableAnswer;
        updateFlags &= ~UpdCheckFlash;
        if (flash.marker == kBlankMarker) {
            if (updateFlags == 0) PostNotice(kNoticeUpdateResumed, 0);
            updateFlags |= UpdSendBlocks | UpdFinish;
            firmwareOffset = 0;
        } else if (flash.marker == kCompleteMarker) {
            updateFlags |= UpdLeave;
        }
        break;
    }
    case Op::WriteFirmwareBlock:
        updateFlags &= ~UpdSendBlocks;
        if (firmwareOffset + kPieceLength < kFirmwareLength) {
            firmwareOffset += kPieceLength;
            if (updateFlags & UpdFinish) updateFlags |= UpdSendBlocks;
        }
        break;
    case Op::FinishFirmware:
        updateFlags = (updateFlags & ~UpdFinish) | UpdCheckFlash;
        break;
    case Op::LeaveUpdateMode:
        updateFlags &= ~UpdLeave;
        if (firmwareOffset + kPieceLength >= kFirmwareLength) PostNotice(kNoticeUpdateDone, 0);
        firmwareOffset = 0;
        mode = -1;
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace tessun
