#pragma once
// The stream address of a network camera, built from plain values: once from
// the camera window's entries (GetFinalIPCamURL, the address shown to the user
// and used by the window's test previews) and once from a stored camera's
// fields (GetCameraStreamURL, the address the camera connects to). Both are
// thin wrappers around BuildStreamAddress.
//
// Thread: any (pure functions).

#include <QString>

// Which test decides whether the network-source options
// ">buffer=0>lowdelay=1>vidsync=0" go at the end of the address.
enum class TStreamOptionsRule {
    AddressBeginsRtspOrOnvif,  // the built address begins with "rtsp" or "onvif", in lower case
    PrefixIsRtspOrOnvif,       // Prefix equals "rtsp://" or "onvif://" exactly
};

struct TStreamAddressParts {
    QString Address;   // host name or IP address; blank gives no address at all
    QString Port;      // text; blank leaves out the port and its colon
    QString Path;      // stream-path template or typed path; blank leaves it out
    QString Scheme;    // put in front of the address, such as "rtsp://"
    QString Prefix;    // the chosen scheme prefix: empty gives no address at all
    QString UserName;  // fills "[USERNAME]"
    QString Password;  // fills "[PASSWORD]"
    TStreamOptionsRule OptionsRule = TStreamOptionsRule::PrefixIsRtspOrOnvif;
};

// address[:port][/path] with every "//" collapsed to "/", the scheme in front,
// the placeholders filled (any letter case: "[CHANNEL]", "[WIDTH]" and
// "[HEIGHT]" become "0", the credentials their percent-encoded text), then the
// options when the rule says so. Empty when the prefix or the address is
// missing. Never fails.
//
// An address typed with its own scheme ("http://host") is not repaired: it
// comes out as "http://http:/host...", which the user sees in the window.
QString BuildStreamAddress(const TStreamAddressParts& parts);

// "[USERNAME]" and "[PASSWORD]" usually sit in a query or a path segment, so a
// credential is percent-encoded there: everything but letters, digits and
// "-._~!$'()*," is escaped, so that "&", "#", "?", "/", "%", spaces and the
// options' ">" in a password cannot split or cut the address. A credential of
// plain characters comes out unchanged.
QString EncodeAddressCredential(const QString& value);

// The two halves of the camera window's address page.
enum class TIPCamAddressHalf {
    Catalogue,  // "Choose the brand model of IP camera from the list"
    Typed,      // "Enter stream path directly"
};

// The camera window's entries, named after its controls.
struct TIPCamWindowEntries {
    TIPCamAddressHalf Half = TIPCamAddressHalf::Catalogue;
    // Catalogue half.
    QString edIP;
    QString edPort;
    QString MyIPCam_URL;  // the applied model's template
    // Typed half.
    QString Edit10;     // address
    QString Edit11;     // port
    QString Edit7;      // path
    QString ComboBox2;  // protocol item: "http", "rtsp" or "onvif"
    // Both halves.
    QString MyIPCam_Prefix;  // the applied model's prefix, or the protocol item + "://"
    QString edUserName;
    QString edPassword;
};

// The final address from the camera window's entries. The scheme in front is
// MyIPCam_Prefix in the catalogue half and the protocol item + "://" in the
// typed half; in both halves MyIPCam_Prefix must be non-empty. Options go on
// an address that begins with "rtsp" or "onvif" in lower case.
QString GetFinalIPCamURL(const TIPCamWindowEntries& entries);

// A stored network camera's address fields. From a camera:
//   TIPCamAddressFields{cam.ipcam_IP, cam.ipcam_Port, cam.ipcam_StreamURL,
//                       cam.ipcam_prefix, cam.ipcam_Username, cam.ipcam_Password}
// Catalogue cameras and typed addresses (ipcam_StreamURLisSetManually) are
// built the same way.
struct TIPCamAddressFields {
    QString ipcam_IP;
    QString ipcam_Port;
    QString ipcam_StreamURL;
    QString ipcam_prefix;
    QString ipcam_Username;
    QString ipcam_Password;
};

// The address a stored camera connects to: scheme ipcam_prefix, which must be
// non-empty; options when ipcam_prefix is "rtsp://" or "onvif://" exactly.
QString GetCameraStreamURL(const TIPCamAddressFields& camera);
