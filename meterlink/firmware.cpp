// Firmware update: the update-mode request steps and their responses. Without a valid image
// nothing that could leave the meter blank goes out: no erase, no piece, no finish.
#include <algorithm>

#include "meterlink/tessun.h"

namespace tessun {

namespace {

constexpr int32_t kPieceLength = 80;
constexpr int32_t kLastPieceOffset = (kFirmwareLength - 1) / kPieceLength * kPieceLength;  // 22640
constexpr int64_t kEraseDeadlineMs = 5000;
constexpr int64_t kRestartDeadlineMs = 30000;
constexpr std::array<uint8_t, 4> kBlankMarker{0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::array<uint8_t, 4> kCompleteMarker{0x55, 0xAA, 0x55, 0xAA};

}  // namespace

bool IsFirmwareImage(std::span<const uint8_t> bytes) {
    return bytes.size() == kFirmwareImageSize &&
           std::equal(kCompleteMarker.begin(), kCompleteMarker.end(), bytes.end() - kCompleteMarker.size());
}

bool IsSimTestImage(std::span<const uint8_t> bytes) {
    return IsFirmwareImage(bytes) &&
           std::equal(kSimTestImageMarker.begin(), kSimTestImageMarker.end(), bytes.begin(),
                      [](char marker, uint8_t byte) { return static_cast<uint8_t>(marker) == byte; });
}

bool CTessun::HasFirmwareImage() const {
    if (!ports || !ports->firmware) return false;
    const std::span<const uint8_t> bytes = ports->firmware->Bytes();
    if (!IsFirmwareImage(bytes)) return false;
    // The test image would leave a real meter without a program.
    return !IsSimTestImage(bytes) || (ports->sockets && ports->sockets->IsSimulated(address));
}

void CTessun::StartFirmwareUpdate() {
    if (!HasFirmwareImage()) return;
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
    if (!HasFirmwareImage()) {
        // Only the harmless steps remain: reading the end marker, and leaving onto an
        // installed program.
        updateFlags &= ~(UpdErase | UpdSendBlocks | UpdFinish);
        if (updateFlags & UpdCheckFlash)
            SendRequest(Op::ReadFlash);
        else if (updateFlags & UpdLeave)
            SendWithDeadline(Op::LeaveUpdateMode, kRestartDeadlineMs);
        return;
    }
    if (updateFlags & UpdErase) {
        SendWithDeadline(Op::EraseFirmware, kEraseDeadlineMs);
    } else if (updateFlags & UpdCheckFlash) {
        SendRequest(Op::ReadFlash);
    } else if (updateFlags & UpdSendBlocks) {
        // An offset that no transfer produces starts the transfer over rather than read past the image.
        if (firmwareOffset < 0 || firmwareOffset > kLastPieceOffset) firmwareOffset = 0;
        const int32_t length = std::min(kPieceLength, kFirmwareLength - firmwareOffset);
        WriteBlock(static_cast<uint32_t>(firmwareOffset), static_cast<uint32_t>(length),
                   ports->firmware->Bytes().data() + firmwareOffset);
    } else if ((updateFlags & UpdFinish) && firmwareOffset == kLastPieceOffset) {
        // Reached only once the last piece is acknowledged: its acknowledgement clears UpdSendBlocks.
        SendWithDeadline(Op::FinishFirmware, kRestartDeadlineMs);
    } else if (updateFlags & UpdLeave) {
        SendWithDeadline(Op::LeaveUpdateMode, kRestartDeadlineMs);
    }
}

void CTessun::NoticeImageMissing() {
    if (imageMissingNoticed) return;
    imageMissingNoticed = true;
    const std::string path = ports && ports->firmware ? ports->firmware->Path() : std::string();
    if (path.empty()) {
        PostNotice(kStringFirmwareFileMissing, kImageMissingStyle);
    } else if (ports->notices) {
        ports->notices->PostNoticeWithArgument(kStringFirmwareFileNotImage, kImageMissingStyle, path);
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
            if (!HasFirmwareImage()) {
                NoticeImageMissing();
                break;
            }
            if (updateFlags == 0) PostNotice(kStringUpdateResumed, 0);
            updateFlags |= UpdSendBlocks | UpdFinish;
            firmwareOffset = 0;
        } else if (flash.marker == kCompleteMarker) {
            updateFlags |= UpdLeave;
        }
        break;
    }
    case Op::WriteFirmwareBlock:
        // The acknowledgement counts for the piece that was sent, and only while it is the one due.
        if (static_cast<int64_t>(inFlight.address) != firmwareOffset) break;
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
        if (firmwareOffset + kPieceLength >= kFirmwareLength) PostNotice(kStringUpdateDone, 0);
        firmwareOffset = 0;
        mode = -1;
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace tessun
