// The document follows the LXI identification schema: the device's facts, then one Interface per
// endpoint, each with the address string an instrument driver opens.
#include "platform/hosts/web/webIdentity.h"

// Builds an XML document and an HTML page from the same WebIdentity by appending to a string.
// Values from the struct go through xmlEscaped and fixed markup does not, so the fields must hold
// plain text: an "&amp;" already escaped would come out as "&amp;amp;". Nothing is checked: an
// empty field gives an empty element, and an empty resource list gives no Interface elements or
// table rows.
std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // The cast keeps UTF-8 bytes of 0x80 and up from counting as negative, and so as control
      // characters, where char is signed. Tab and newline become '?' too.
      default: out += (unsigned char)c < 0x20 ? '?' : c;
    }
  }
  return out;
}

std::string identificationXml(const WebIdentity& id) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<LXIDevice xmlns=\"http://www.lxistandard.org/InstrumentIdentification/1.0\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://www.lxistandard.org/InstrumentIdentification/1.0 "
      "http://www.lxistandard.org/InstrumentIdentification/1.0/LXIIdentification.xsd\">\n";
  x += "  <Manufacturer>" + xmlEscaped(id.manufacturer) + "</Manufacturer>\n";
  x += "  <Model>" + xmlEscaped(id.model) + "</Model>\n";
  x += "  <SerialNumber>" + xmlEscaped(id.serial) + "</SerialNumber>\n";
  x += "  <FirmwareRevision>" + xmlEscaped(id.firmware) + "</FirmwareRevision>\n";
  x += "  <ManufacturerDescription>two-channel pulse-train generator</ManufacturerDescription>\n";
  x += "  <HomepageURL>" + xmlEscaped(id.panel) + "</HomepageURL>\n";
  // The path is joined on directly, so panel must end in a slash: PORT/ gives PORT/welcome.
  x += "  <DriverURL>" + xmlEscaped(id.panel) + "welcome</DriverURL>\n";
  x += "  <UserDescription>" + xmlEscaped(id.model) + "</UserDescription>\n";
  x += "  <IdentificationURL>" + xmlEscaped(id.panel) + "lxi/identification</IdentificationURL>\n";
  for (const std::string& r : id.resources)
    x += "  <Interface InterfaceType=\"LXI\" InterfaceName=\"eth0\">\n    <InstrumentAddressString>" + xmlEscaped(r) +
         "</InstrumentAddressString>\n  </Interface>\n";
  x += "  <Domain>0</Domain>\n  <LXIVersion>1.5</LXIVersion>\n</LXIDevice>\n";
  return x;
}

std::string welcomePage(const WebIdentity& id) {
  std::string h =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>ZOTREL</title></head>\n<body>\n"
      "<h1>" + xmlEscaped(id.manufacturer) + " " + xmlEscaped(id.model) + "</h1>\n<table>\n";
  h += "<tr><th>Manufacturer</th><td id=\"manufacturer\">" + xmlEscaped(id.manufacturer) + "</td></tr>\n";
  h += "<tr><th>Model</th><td id=\"model\">" + xmlEscaped(id.model) + "</td></tr>\n";
  h += "<tr><th>Serial number</th><td id=\"serial\">" + xmlEscaped(id.serial) + "</td></tr>\n";
  h += "<tr><th>Firmware revision</th><td id=\"firmware\">" + xmlEscaped(id.firmware) + "</td></tr>\n";
  // Resources may repeat, so their cells carry a class where the single facts above have an id.
  for (const std::string& r : id.resources)
    h += "<tr><th>VISA resource</th><td class=\"resource\">" + xmlEscaped(r) + "</td></tr>\n";
  // These links start at the root, so they lead to the host the page was loaded from, whatever
  // panel says.
  h += "</table>\n<p><a href=\"/\">Front panel</a> &middot; <a href=\"/lxi/identification\">Identification</a></p>\n"
       "</body></html>\n";
  return h;
}
