// Walks the attribute lists in the shape the reply has (lists, record, attribute, protocol stack,
// protocol descriptor), one level at a time. Framing is strict: a level counts only when every one
// of its elements was read whole. Shape is lenient: an entry of an unexpected type is simply not
// the one looked for.
#include "platform/sdp_serial_port.h"

#include <optional>

#include "platform/sdp_element.h"

namespace tessun {
namespace {

// A service class list (a sequence of UUIDs) that names the Serial Port class.
bool NamesSerialPort(const SdpElementReader& attributes, const SdpElement& classes) {
    if (classes.type != SdpType::Sequence) return false;
    SdpElementReader uuids = attributes.Members(classes);
    bool named = false;
    while (const auto uuid = uuids.Next()) named = named || SdpShortUuid(*uuid) == kSerialPortClassUuid;
    return named && uuids.Done();
}

// A protocol descriptor (a sequence: the protocol's UUID, then its parameters) for RFCOMM: its
// first parameter, a uint8, is the server channel.
std::optional<uint8_t> RfcommChannelOfDescriptor(const SdpElementReader& stack, const SdpElement& descriptor) {
    if (descriptor.type != SdpType::Sequence) return std::nullopt;
    SdpElementReader fields = stack.Members(descriptor);
    const auto protocol = fields.Next();
    if (!protocol || SdpShortUuid(*protocol) != kRfcommProtocolUuid) return std::nullopt;
    const auto channel = fields.Next();
    if (!channel || channel->type != SdpType::Uint || channel->data.size() != 1) return std::nullopt;
    while (fields.Next()) {
    }
    const uint8_t number = channel->data[0];
    if (!fields.Done() || number < kFirstRfcommChannel || number > kLastRfcommChannel) return std::nullopt;
    return number;
}

// A protocol stack (a sequence of protocol descriptors, lowest layer first) with an RFCOMM entry.
std::optional<uint8_t> RfcommChannelOfStack(const SdpElementReader& parent, const SdpElement& stack) {
    if (stack.type != SdpType::Sequence) return std::nullopt;
    SdpElementReader descriptors = parent.Members(stack);
    std::optional<uint8_t> channel;
    while (const auto descriptor = descriptors.Next())
        if (!channel) channel = RfcommChannelOfDescriptor(descriptors, *descriptor);
    return descriptors.Done() ? channel : std::nullopt;
}

// A protocol descriptor list: one stack, or an alternative of stacks (the first with RFCOMM).
std::optional<uint8_t> RfcommChannelOfProtocols(const SdpElementReader& attributes, const SdpElement& list) {
    if (list.type == SdpType::Sequence) return RfcommChannelOfStack(attributes, list);
    if (list.type != SdpType::Alternative) return std::nullopt;
    SdpElementReader stacks = attributes.Members(list);
    std::optional<uint8_t> channel;
    while (const auto stack = stacks.Next())
        if (!channel) channel = RfcommChannelOfStack(stacks, *stack);
    return stacks.Done() ? channel : std::nullopt;
}

// A record (a sequence of attribute id and value pairs) of the Serial Port class with a channel.
std::optional<uint8_t> SerialPortChannelOfRecord(const SdpElementReader& records, const SdpElement& record) {
    if (record.type != SdpType::Sequence) return std::nullopt;
    SdpElementReader attributes = records.Members(record);
    bool serialPort = false;
    std::optional<uint8_t> channel;
    while (const auto id = attributes.Next()) {
        const auto value = attributes.Next();
        const auto number = SdpUint(*id);
        if (!value || !number || id->data.size() != 2) return std::nullopt;
        if (*number == kServiceClassIdListAttribute)
            serialPort = NamesSerialPort(attributes, *value) || serialPort;
        else if (*number == kProtocolDescriptorListAttribute && !channel)
            channel = RfcommChannelOfProtocols(attributes, *value);
    }
    return attributes.Done() && serialPort ? channel : std::nullopt;
}

}  // namespace

uint8_t RfcommChannelFromAttributeLists(const uint8_t* data, size_t size) {
    if (!data) return kFallbackRfcommChannel;
    SdpElementReader reply({data, size});
    const auto lists = reply.Next();
    if (!lists || lists->type != SdpType::Sequence) return kFallbackRfcommChannel;
    SdpElementReader records = reply.Members(*lists);
    while (const auto record = records.Next())
        if (const auto channel = SerialPortChannelOfRecord(records, *record)) return *channel;
    return kFallbackRfcommChannel;
}

}  // namespace tessun
