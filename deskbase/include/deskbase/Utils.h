// Identifiers and machine information, and the hooks _MainForm and _AppPath.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "deskbase/LockedText.h"
#include "deskbase/MainFormInterface.h"

// The message box's kinds (M_...) and its answers (T_...), in this order, one
// byte. The box itself is nMsgBox (deskbase/MsgBox.h, library DeskBaseForms).
enum TMsgType : uint8_t { M_OK, M_OKCANCEL, M_YESNO, T_OK, T_CANCEL, T_YES, T_NO };

// The main window's IMainForm in the browser process once it exists; null
// in every other process. Not counted: it neither keeps the window alive nor
// frees it.
extern IMainForm* _MainForm;
// The program folder with its trailing "/", set at DeskBase's unit start.
extern TLockedText _AppPath;
// For a process whose executable is not the program (the web process): sets
// _AppPath, adding the trailing "/" when missing.
void SetAppPath(const std::string& APath);

// Utils' part of DeskBase's unit start and end.
void UtilsUnitStart();
void UtilsUnitEnd();

// A new unique id: 32 upper-case hexadecimal digits.
std::string getUUID();

// One network adapter as the machine reports it: its address, or a failed
// query.
struct TMacAdapter {
  bool ok = false;
  std::array<uint8_t, 6> address{};
};
// The adapters to report, in order. An empty list counts as one failed query.
using TMacAdapterSource = std::function<std::vector<TMacAdapter>()>;
// Fills a time-based UUID and answers 0, or the status that says the UUID is
// unique only on this computer (its node is not a network address).
using TUuidSource = std::function<int32_t(std::array<uint8_t, 16>& uuid)>;

// The physical network interfaces (those with a device), non-zero 6-byte
// addresses, in interface-index order, as the sysfs tree under SysRoot
// describes them (class/net/<if>/device, address, ifindex).
std::vector<TMacAdapter> PhysicalMacAdaptersUnder(const std::string& SysRoot);
// The same for this machine's "/sys".
std::vector<TMacAdapter> PhysicalMacAdapters();
// A time-based UUID; its node is random (multicast bit set) when the
// machine has no usable address, reported as unique only on this computer.
int32_t TimeBasedUuid(std::array<uint8_t, 16>& uuid);
inline constexpr int32_t RPC_S_UUID_LOCAL_ONLY = 1824;

// One "XX-XX-XX-XX-XX-XX" text per adapter query; a failed query repeats the
// previous text ("" when none succeeded yet). List is emptied first.
void MacAddress(std::vector<std::string>& List, const TMacAdapterSource& Adapters = PhysicalMacAdapters);
// The adapter texts joined by ","; when that gives fewer than 17 characters,
// the node of two matching time-based UUIDs instead, or "".
std::string GetMacAddress(const TMacAdapterSource& Adapters = PhysicalMacAdapters,
                          const TUuidSource& Uuids = TimeBasedUuid);

// Every character above U+00FF percent-encoded (its UTF-8 bytes, upper-case
// hex); everything else, "%", "&" and blanks included, as it is.
std::string UrlEncode(const std::string& S);

// EDX then EAX of processor identification leaf 1, 8 upper-case hex digits
// each; "" where the processor has no such instruction.
std::string GetCPUIDStr();

// The serial number of the first fixed disk as its ATA identify data holds
// it (20 characters, padding included), read without changing anything; ""
// where the disk gives nothing (no access, no ATA identify).
std::string PlanID();
// The serial-number field of ATA IDENTIFY DEVICE data as the disk sends it
// (little-endian words; words 10 to 19, the first character of each word in
// its high byte): twenty characters as they stand, padding included; ""
// when the block is too short or the field holds only zero bytes.
std::string SerialFromIdentify(std::string_view Block);
