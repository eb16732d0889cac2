/*
 * Builds an extension-to-type map once from a fixed table and answers lookups against it, falling
 * back to a generic binary type on any miss; instance() hands out one shared copy, built on first
 * use.
 */
#include "src/cloud/MimeTypes.h"

namespace {

// Returned for every extension the table lacks, so a lookup never yields an empty string.
const char kDefaultType[] = "application/octet-stream";

struct MimeEntry {
  const char* extension;
  const char* type;
};

// Several types differ from the usual registrations; the storage services
// receive them exactly as listed here.
const MimeEntry kTypes[] = {
    {".rp", "image/vnd.rn-realpix"},
    {".net", "image/pnetvue"},
    {".jfif", "image/jpeg"},
    {".jpe", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".png", "image/png"},
    {".bmp", "application/x-bmp"},
    {".wbmp", "application/vnd.wap.wbmp"},
    {".ico", "image/x-icon"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".gif", "image/gif"},
    {".fax", "image/fax"},
    {".wsc", "text/scriptlet"},
    {".wsdl", "text/xml"},
    {".xdr", "text/xml"},
    {".xhtml", "text/html"},
    {".xml", "text/xml"},
    {".xq", "text/xml"},
    {".xql", "text/xml"},
    {".xquery", "text/xml"},
    {".xsd", "text/xml"},
    {".xsl", "text/xml"},
    {".xslt", "text/xml"},
    {".wml", "text/vnd.wap.wml"},
    {".vxml", "text/xml"},
    {".jsp", "text/html"},
    {".html", "text/html"},
    {".htm", "text/html"},
    {".css", "text/css"},
    {".asp", "text/asp"},
    {".txt", "text/plain"},
    {".tsd", "text/xml"},
    {".js", "text/x-javascript"},
    {".mp1", "audio/mp1"},
    {".mp2", "audio/mp2"},
    {".mp3", "audio/mp3"},
    {".mp4", "video/mpeg4"},
    {".mpeg", "video/mpg"},
    {".mpga", "video/n-mpeg"},
    {".mi", "video/mid"},
    {".mid", "video/mid"},
    {".midi", "video/mid"},
    {".mm", "video/x-pn-realaudio"},
    {".mnd", "video/x-musicnet-download"},
    {".mns", "video/x-musicnet-stream"},
    {".m2v", "video/x-mpeg"},
    {".la1", "video/x-liquid-file"},
    {".lavs", "video/x-liquid-secure"},
    {".lmsff", "video/x-la-lms"},
    {".ra", "video/vnd.rn-realaudio"},
    {".ram", "video/x-pn-realaudio"},
    {".rpm", "video/x-pn-realaudio-plugin"},
    {".pls", "video/scpls"},
    {".snd", "video/basic"},
    {".wav", "video/wav"},
    {".wax", "video/x-ms-wax"},
    {".wam", "video/x-ms-wma"},
    {".m3u", "video/mpegurl"},
};

}  // namespace

MimeTypes::MimeTypes() {
  // emplace keeps the first entry when an extension repeats, so an earlier row wins over a later
  // one.
  for (const MimeEntry& e : kTypes) m_types.emplace(e.extension, e.type);
}

std::string MimeTypes::lookup(const std::string& extension) const {
  const auto it = m_types.find(extension);
  // Exact key match: ".jpg" gives "image/jpeg", while ".JPG", "jpg" or "" give the default type.
  return it == m_types.end() ? std::string(kDefaultType) : it->second;
}

const MimeTypes& MimeTypes::instance() {
  // A function-local static is built on the first call, and C++ runs that initialization once even
  // when first calls come from several threads at the same time.
  static const MimeTypes types;
  return types;
}
