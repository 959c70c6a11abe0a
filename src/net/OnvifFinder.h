#pragma once
// The second ONVIF search: probes for "tds:Device" and without any type, so that
// devices that ignore the first search's type are still found, with the device
// information of each, as device list text (see DeviceList.h). The two calls keep
// the form of the finder library they stand in for: a zero-terminated UTF-16 text
// (null when nothing was found) that stays valid until FreeONVIFInfoMemory.
// Blocking; one caller at a time.

// Searches for searchTimeMs (the program passes 3000), then queries the devices.
const char16_t* GetONVIFDevicesInLAN(int searchTimeMs);
void FreeONVIFInfoMemory();
