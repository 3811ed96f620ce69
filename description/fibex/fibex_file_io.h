#pragma once
// Turns one channel of a FIBEX description, held in the description model,
// into a network: one message per frame triggering of the channel with the
// frame's signals. Registered as the format "FIBEX"; it reads no file itself.
//
// The file name names the channel: "fibex://<cluster>::<channel>", or the
// channel name alone, which takes the channel of that name from every
// cluster that has one.
#include "core/candb_file_io.h"

#include <memory>

class CANdbMessage;
class CANdbNetwork;
class DescriptionNode;

class FibexFileIo : public CANdbFileIo {
public:
    // Words of the description nodes that read() walks.
    enum Word {
        kRootClusters = 0,          // root: list of clusters
        kClusterChannels = 21,      // cluster: list of channels
        kChannelType = 0,           // channel: type number
        kChannelTriggerings = 1,    // channel: list of frame triggerings
        kTriggeringFrame = 0,       // frame triggering: frame node
        kTriggeringSlot = 2,        // frame triggering: slot identifier (value)
        kTriggeringBaseCycle = 3,   // frame triggering: base cycle (value)
        kTriggeringRepetition = 4,  // frame triggering: cycle repetition (value)
        kFrameLayout = 1,           // frame: layout node
        kLayoutInstances = 5,       // layout: list of signal instances
        kLayoutLength = 6,          // layout: length in bytes (value)
        kInstanceByteOrder = 1,     // signal instance: byte order number, 1 Motorola
        kInstanceSignal = 5,        // signal instance: signal node
        kInstanceBytePosition = 8,  // signal instance: value
        kInstanceBitPosition = 9,   // signal instance: value
        kInstanceBitLength = 11,    // signal instance: value
        kSignalCoding = 0,          // signal: coding node
        kCodingBaseType = 0,        // coding: 1 signed, 2 unsigned, 3 float, 4 double
        kCodingBitLength = 2,       // coding: number
        kCodingMinimum = 5,         // coding: value
        kCodingMaximum = 6,         // coding: value
        kCodingUnit = 7,            // coding: unit node (its text is the display name)
        kCodingConversion = 8,      // coding: conversion node
    };
    // Channel type of a FlexRay channel.
    static constexpr int kFlexRayChannel = 4;
    // Byte order number of a Motorola signal instance.
    static constexpr int kMotorola = 1;

    explicit FibexFileIo(const char *file_name = nullptr);

    // The description root; not owned.
    void set_description(DescriptionNode *root) override { root_ = root; }

    // 0 when a channel was converted; -1 without a description, without
    // clusters or without a channel of the name (the network is then unchanged).
    int read(CANdbNetwork *network) override;
    // FIBEX descriptions are not written: -1.
    int write(CANdbNetwork *network) override;

private:
    bool names_channel(const DescriptionNode &cluster, const DescriptionNode &channel) const;
    void read_channel(const DescriptionNode &channel, CANdbNetwork &network);
    std::unique_ptr<CANdbMessage> message_of(const DescriptionNode &triggering) const;

    DescriptionNode *root_ = nullptr;
};
