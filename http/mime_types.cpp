/*
 * Maps file-name extensions to HTTP content types for static files. A constexpr list of
 * extension/type pairs is the framework's fixed set, and compile-time checks hold it to its order,
 * its uniqueness and its count. InstallMimeTypes builds a MimeTypeTable from the platform's
 * mime.types text first, then enters every fixed pair over it so a fixed pair wins for the same
 * extension, and finally swaps the new table into a process-wide slot. Every entry passes through
 * MimeTypeTable::Add, which validates the type with a small media-type parser built from the
 * token, quoted-string and blank helpers. Add also appends a UTF-8 charset to text types that name
 * none.
 */
#include "http/mime_types.hpp"

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "base/ascii.hpp"
#include "http/internal/char_class.hpp"

namespace pergola::http {
namespace {

// clang-format off
constexpr MimePair kBuiltinMimeTypes[] = {
    {".3ds", "image/x-3ds"},
    {".3g2", "video/3gpp2"},
    {".3gp", "video/3gpp"},
    {".3mf", "model/3mf"},
    {".7z", "application/x-7z-compressed"},
    {".a", "application/octet-stream"},
    {".aac", "audio/aac"},
    {".abw", "application/x-abiword"},
    {".ac3", "audio/ac3"},
    {".ace", "application/x-ace-compressed"},
    {".afm", "application/x-font-type1"},
    {".ai", "application/postscript"},
    {".aif", "audio/x-aiff"},
    {".aifc", "audio/x-aiff"},
    {".aiff", "audio/x-aiff"},
    {".air", "application/vnd.adobe.air-application-installer-package+zip"},
    {".amr", "audio/amr"},
    {".apk", "application/vnd.android.package-archive"},
    {".apng", "image/apng"},
    {".appcache", "text/cache-manifest"},
    {".application", "application/x-ms-application"},
    {".arj", "application/x-arj"},
    {".asc", "application/pgp-signature"},
    {".asf", "video/x-ms-asf"},
    {".asm", "text/x-asm"},
    {".asx", "video/x-ms-asf"},
    {".atom", "application/atom+xml"},
    {".au", "audio/basic"},
    {".avi", "video/x-msvideo"},
    {".avif", "image/avif"},
    {".awb", "audio/amr-wb"},
    {".azw", "application/vnd.amazon.ebook"},
    {".azw3", "application/vnd.amazon.ebook"},
    {".bat", "application/x-msdownload"},
    {".bcpio", "application/x-bcpio"},
    {".bdf", "application/x-font-bdf"},
    {".bib", "text/x-bibtex"},
    {".bin", "application/octet-stream"},
    {".bmp", "image/bmp"},
    {".book", "application/vnd.framemaker"},
    {".boz", "application/x-bzip2"},
    {".bpk", "application/octet-stream"},
    {".bz", "application/x-bzip"},
    {".bz2", "application/x-bzip2"},
    {".c", "text/x-c"},
    {".cab", "application/vnd.ms-cab-compressed"},
    {".caf", "audio/x-caf"},
    {".cap", "application/vnd.tcpdump.pcap"},
    {".cat", "application/vnd.ms-pki.seccat"},
    {".cbr", "application/x-cbr"},
    {".cbz", "application/vnd.comicbook+zip"},
    {".cc", "text/x-c"},
    {".cdf", "application/x-netcdf"},
    {".cer", "application/pkix-cert"},
    {".cgm", "image/cgm"},
    {".chm", "application/vnd.ms-htmlhelp"},
    {".class", "application/java-vm"},
    {".cmx", "image/x-cmx"},
    {".coffee", "text/coffeescript"},
    {".com", "application/x-msdownload"},
    {".conf", "text/plain"},
    {".cpio", "application/x-cpio"},
    {".cpp", "text/x-c"},
    {".crl", "application/pkix-crl"},
    {".crt", "application/x-x509-ca-cert"},
    {".crx", "application/x-chrome-extension"},
    {".cs", "text/x-csharp"},
    {".csh", "application/x-csh"},
    {".css", "text/css"},
    {".csv", "text/csv"},
    {".cxx", "text/x-c"},
    {".dae", "model/vnd.collada+xml"},
    {".dbf", "application/vnd.dbf"},
    {".dds", "image/vnd.ms-dds"},
    {".deb", "application/vnd.debian.binary-package"},
    {".def", "text/plain"},
    {".deploy", "application/octet-stream"},
    {".der", "application/x-x509-ca-cert"},
    {".dib", "image/bmp"},
    {".dic", "text/x-c"},
    {".dif", "video/x-dv"},
    {".diff", "text/x-diff"},
    {".dist", "application/octet-stream"},
    {".distz", "application/octet-stream"},
    {".djv", "image/vnd.djvu"},
    {".djvu", "image/vnd.djvu"},
    {".dll", "application/x-msdownload"},
    {".dmg", "application/x-apple-diskimage"},
    {".dms", "application/octet-stream"},
    {".doc", "application/msword"},
    {".docm", "application/vnd.ms-word.document.macroenabled.12"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".dot", "application/msword"},
    {".dotm", "application/vnd.ms-word.template.macroenabled.12"},
    {".dotx", "application/vnd.openxmlformats-officedocument.wordprocessingml.template"},
    {".dtd", "application/xml-dtd"},
    {".dts", "audio/vnd.dts"},
    {".dtshd", "audio/vnd.dts.hd"},
    {".dump", "application/octet-stream"},
    {".dv", "video/x-dv"},
    {".dvi", "application/x-dvi"},
    {".dwg", "image/vnd.dwg"},
    {".dxf", "image/vnd.dxf"},
    {".ear", "application/java-archive"},
    {".ecma", "application/ecmascript"},
    {".elc", "application/octet-stream"},
    {".emf", "image/emf"},
    {".eml", "message/rfc822"},
    {".eot", "application/vnd.ms-fontobject"},
    {".eps", "application/postscript"},
    {".epub", "application/epub+zip"},
    {".etx", "text/x-setext"},
    {".exe", "application/octet-stream"},
    {".f", "text/x-fortran"},
    {".f4v", "video/x-f4v"},
    {".f77", "text/x-fortran"},
    {".f90", "text/x-fortran"},
    {".fdf", "application/vnd.fdf"},
    {".fh", "image/x-freehand"},
    {".fh4", "image/x-freehand"},
    {".fh5", "image/x-freehand"},
    {".fh7", "image/x-freehand"},
    {".fhc", "image/x-freehand"},
    {".flac", "audio/flac"},
    {".fli", "video/x-fli"},
    {".flv", "video/x-flv"},
    {".fm", "application/vnd.framemaker"},
    {".for", "text/x-fortran"},
    {".fpx", "image/vnd.fpx"},
    {".frame", "application/vnd.framemaker"},
    {".geojson", "application/geo+json"},
    {".gif", "image/gif"},
    {".glb", "model/gltf-binary"},
    {".gltf", "model/gltf+json"},
    {".gml", "application/gml+xml"},
    {".gnumeric", "application/x-gnumeric"},
    {".go", "text/x-go"},
    {".gpx", "application/gpx+xml"},
    {".gsf", "application/x-font-ghostscript"},
    {".gsm", "audio/x-gsm"},
    {".gtar", "application/x-gtar"},
    {".gv", "text/vnd.graphviz"},
    {".gz", "application/x-compressed"},
    {".h", "text/x-c"},
    {".h261", "video/h261"},
    {".h263", "video/h263"},
    {".h264", "video/h264"},
    {".hdf", "application/x-hdf"},
    {".heic", "image/heic"},
    {".heif", "image/heif"},
    {".hh", "text/x-c"},
    {".hpp", "text/x-c"},
    {".hqx", "application/mac-binhex40"},
    {".hs", "text/x-haskell"},
    {".htc", "text/x-component"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".icns", "image/x-icns"},
    {".ico", "image/x-icon"},
    {".ics", "text/calendar"},
    {".ief", "image/ief"},
    {".ifb", "text/calendar"},
    {".iges", "model/iges"},
    {".igs", "model/iges"},
    {".in", "text/plain"},
    {".ini", "text/plain"},
    {".ipynb", "application/x-ipynb+json"},
    {".iso", "application/x-iso9660-image"},
    {".jad", "text/vnd.sun.j2me.app-descriptor"},
    {".jar", "application/java-archive"},
    {".java", "text/x-java-source"},
    {".jfif", "image/jpeg"},
    {".jnlp", "application/x-java-jnlp-file"},
    {".jp2", "image/jp2"},
    {".jpe", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".jpm", "image/jpm"},
    {".jpx", "image/jpx"},
    {".js", "application/javascript"},
    {".json", "application/json"},
    {".jsonld", "application/ld+json"},
    {".jsx", "text/jsx"},
    {".jxl", "image/jxl"},
    {".kar", "audio/midi"},
    {".key", "application/vnd.apple.keynote"},
    {".kml", "application/vnd.google-earth.kml+xml"},
    {".kmz", "application/vnd.google-earth.kmz"},
    {".kt", "text/x-kotlin"},
    {".ktx", "image/ktx"},
    {".latex", "application/x-latex"},
    {".less", "text/x-less"},
    {".lha", "application/x-lzh"},
    {".list", "text/plain"},
    {".lnk", "application/x-ms-shortcut"},
    {".log", "text/plain"},
    {".lrf", "application/octet-stream"},
    {".ltx", "application/x-latex"},
    {".lua", "text/x-lua"},
    {".lz", "application/x-lzip"},
    {".lzh", "application/x-lzh"},
    {".lzma", "application/x-lzma"},
    {".m1v", "video/mpeg"},
    {".m2a", "audio/mpeg"},
    {".m2ts", "video/mp2t"},
    {".m2v", "video/mpeg"},
    {".m3a", "audio/mpeg"},
    {".m3u", "audio/x-mpegurl"},
    {".m3u8", "application/vnd.apple.mpegurl"},
    {".m4a", "audio/mp4"},
    {".m4b", "audio/mp4"},
    {".m4u", "video/vnd.mpegurl"},
    {".m4v", "video/x-m4v"},
    {".ma", "application/mathematica"},
    {".maker", "application/vnd.framemaker"},
    {".man", "text/troff"},
    {".manifest", "text/cache-manifest"},
    {".map", "application/x-navimap"},
    {".mar", "application/octet-stream"},
    {".markdown", "text/markdown"},
    {".mathml", "application/mathml+xml"},
    {".mb", "application/mathematica"},
    {".mbox", "application/mbox"},
    {".md", "text/markdown"},
    {".mdb", "application/x-msaccess"},
    {".me", "text/troff"},
    {".mesh", "model/mesh"},
    {".mht", "message/rfc822"},
    {".mhtml", "message/rfc822"},
    {".mid", "audio/midi"},
    {".midi", "audio/midi"},
    {".mif", "application/vnd.mif"},
    {".mime", "message/rfc822"},
    {".mj2", "video/mj2"},
    {".mjp2", "video/mj2"},
    {".mjs", "application/javascript"},
    {".mk3d", "video/x-matroska"},
    {".mka", "audio/x-matroska"},
    {".mks", "video/x-matroska"},
    {".mkv", "video/x-matroska"},
    {".mml", "text/mathml"},
    {".mobi", "application/x-mobipocket-ebook"},
    {".mod", "audio/x-mod"},
    {".mov", "video/quicktime"},
    {".movie", "video/x-sgi-movie"},
    {".mp2", "audio/mpeg"},
    {".mp2a", "audio/mpeg"},
    {".mp3", "audio/mpeg3"},
    {".mp4", "video/mp4"},
    {".mp4a", "audio/mp4"},
    {".mp4v", "video/mp4"},
    {".mpd", "application/dash+xml"},
    {".mpe", "video/mpeg"},
    {".mpeg", "video/mpeg"},
    {".mpg", "video/mpeg"},
    {".mpg4", "video/mp4"},
    {".mpga", "audio/mpeg"},
    {".mpkg", "application/vnd.apple.installer+xml"},
    {".mpp", "application/vnd.ms-project"},
    {".mpt", "application/vnd.ms-project"},
    {".ms", "text/troff"},
    {".msg", "application/vnd.ms-outlook"},
    {".msi", "application/x-msdownload"},
    {".mtl", "model/mtl"},
    {".mts", "video/mp2t"},
    {".musicxml", "application/vnd.recordare.musicxml+xml"},
    {".mxl", "application/vnd.recordare.musicxml"},
    {".mxu", "video/vnd.mpegurl"},
    {".n3", "text/n3"},
    {".nb", "application/mathematica"},
    {".nc", "application/x-netcdf"},
    {".nfo", "text/x-nfo"},
    {".numbers", "application/vnd.apple.numbers"},
    {".nws", "message/rfc822"},
    {".nzb", "application/x-nzb"},
    {".obj", "model/obj"},
    {".odb", "application/vnd.oasis.opendocument.database"},
    {".odc", "application/vnd.oasis.opendocument.chart"},
    {".odf", "application/vnd.oasis.opendocument.formula"},
    {".odg", "application/vnd.oasis.opendocument.graphics"},
    {".odi", "application/vnd.oasis.opendocument.image"},
    {".odm", "application/vnd.oasis.opendocument.text-master"},
    {".odp", "application/vnd.oasis.opendocument.presentation"},
    {".ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {".odt", "application/vnd.oasis.opendocument.text"},
    {".oga", "audio/ogg"},
    {".ogg", "audio/ogg"},
    {".ogv", "video/ogg"},
    {".ogx", "application/ogg"},
    {".one", "application/onenote"},
    {".onepkg", "application/onenote"},
    {".onetoc", "application/onenote"},
    {".opml", "text/x-opml"},
    {".opus", "audio/ogg"},
    {".otc", "application/vnd.oasis.opendocument.chart-template"},
    {".otf", "font/otf"},
    {".otg", "application/vnd.oasis.opendocument.graphics-template"},
    {".oth", "application/vnd.oasis.opendocument.text-web"},
    {".oti", "application/vnd.oasis.opendocument.image-template"},
    {".otp", "application/vnd.oasis.opendocument.presentation-template"},
    {".ots", "application/vnd.oasis.opendocument.spreadsheet-template"},
    {".ott", "application/vnd.oasis.opendocument.text-template"},
    {".owl", "application/rdf+xml"},
    {".oxps", "application/oxps"},
    {".p", "text/x-pascal"},
    {".p10", "application/pkcs10"},
    {".p12", "application/x-pkcs12"},
    {".p7b", "application/x-pkcs7-certificates"},
    {".p7c", "application/pkcs7-mime"},
    {".p7m", "application/pkcs7-mime"},
    {".p7r", "application/x-pkcs7-certreqresp"},
    {".p7s", "application/pkcs7-signature"},
    {".p8", "application/pkcs8"},
    {".pages", "application/vnd.apple.pages"},
    {".pas", "text/x-pascal"},
    {".patch", "text/x-diff"},
    {".pbm", "image/x-portable-bitmap"},
    {".pcap", "application/vnd.tcpdump.pcap"},
    {".pcf", "application/x-font-pcf"},
    {".pct", "image/x-pict"},
    {".pcx", "image/x-pcx"},
    {".pdf", "application/pdf"},
    {".pem", "application/x-pem-file"},
    {".pfa", "application/x-font-type1"},
    {".pfb", "application/x-font-type1"},
    {".pfm", "application/x-font-type1"},
    {".pfx", "application/x-pkcs12"},
    {".pgm", "image/x-portable-graymap"},
    {".pgp", "application/pgp-encrypted"},
    {".php", "application/x-httpd-php"},
    {".pic", "image/x-pict"},
    {".pkg", "application/octet-stream"},
    {".pki", "application/pkixcmp"},
    {".pkipath", "application/pkix-pkipath"},
    {".pl", "text/x-perl"},
    {".plist", "application/x-plist"},
    {".pls", "audio/x-scpls"},
    {".pm", "text/x-perl"},
    {".png", "image/png"},
    {".pnm", "image/x-portable-anymap"},
    {".pot", "application/vnd.ms-powerpoint"},
    {".potm", "application/vnd.ms-powerpoint.template.macroenabled.12"},
    {".potx", "application/vnd.openxmlformats-officedocument.presentationml.template"},
    {".ppam", "application/vnd.ms-powerpoint.addin.macroenabled.12"},
    {".ppd", "application/vnd.cups-ppd"},
    {".ppm", "image/x-portable-pixmap"},
    {".pps", "application/vnd.ms-powerpoint"},
    {".ppsm", "application/vnd.ms-powerpoint.slideshow.macroenabled.12"},
    {".ppsx", "application/vnd.openxmlformats-officedocument.presentationml.slideshow"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".pptm", "application/vnd.ms-powerpoint.presentation.macroenabled.12"},
    {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {".ps", "application/postscript"},
    {".psd", "image/vnd.adobe.photoshop"},
    {".psf", "application/x-font-linux-psf"},
    {".pub", "application/x-mspublisher"},
    {".py", "text/x-python"},
    {".pyc", "application/x-python-code"},
    {".pyo", "application/x-python-code"},
    {".qt", "video/quicktime"},
    {".ra", "audio/x-realaudio"},
    {".ram", "audio/x-pn-realaudio"},
    {".rar", "application/x-rar-compressed"},
    {".ras", "image/x-cmu-raster"},
    {".rb", "text/x-ruby"},
    {".rdf", "application/rdf+xml"},
    {".rgb", "image/x-rgb"},
    {".ris", "application/x-research-info-systems"},
    {".rmi", "audio/midi"},
    {".rmp", "audio/x-pn-realaudio-plugin"},
    {".roff", "text/troff"},
    {".rpm", "application/x-rpm"},
    {".rq", "application/sparql-query"},
    {".rss", "application/rss+xml"},
    {".rtf", "application/rtf"},
    {".rtx", "text/richtext"},
    {".rv", "video/vnd.rn-realvideo"},
    {".s", "text/x-asm"},
    {".s3m", "audio/s3m"},
    {".sass", "text/x-sass"},
    {".scala", "text/x-scala"},
    {".scss", "text/x-scss"},
    {".sdp", "application/sdp"},
    {".ser", "application/java-serialized-object"},
    {".sgi", "image/sgi"},
    {".sgm", "text/sgml"},
    {".sgml", "text/sgml"},
    {".sh", "application/x-sh"},
    {".shar", "application/x-shar"},
    {".shtml", "text/html"},
    {".sid", "image/x-mrsid-image"},
    {".sig", "application/pgp-signature"},
    {".sit", "application/x-stuffit"},
    {".sitx", "application/x-stuffitx"},
    {".sldm", "application/vnd.ms-powerpoint.slide.macroenabled.12"},
    {".sldx", "application/vnd.openxmlformats-officedocument.presentationml.slide"},
    {".smi", "application/smil+xml"},
    {".smil", "application/smil+xml"},
    {".snd", "audio/basic"},
    {".snf", "application/x-font-snf"},
    {".so", "application/octet-stream"},
    {".sparql", "application/sparql-query"},
    {".spc", "application/x-pkcs7-certificates"},
    {".spx", "audio/ogg"},
    {".sql", "application/sql"},
    {".sqlite", "application/vnd.sqlite3"},
    {".sqlite3", "application/vnd.sqlite3"},
    {".srt", "application/x-subrip"},
    {".sru", "application/sru+xml"},
    {".srx", "application/sparql-results+xml"},
    {".ssml", "application/ssml+xml"},
    {".sst", "application/vnd.ms-pki.certstore"},
    {".stc", "application/vnd.sun.xml.calc.template"},
    {".std", "application/vnd.sun.xml.draw.template"},
    {".sti", "application/vnd.sun.xml.impress.template"},
    {".stl", "model/stl"},
    {".stw", "application/vnd.sun.xml.writer.template"},
    {".sv4cpio", "application/x-sv4cpio"},
    {".sv4crc", "application/x-sv4crc"},
    {".svg", "image/svg+xml"},
    {".svgz", "image/svg+xml"},
    {".swf", "application/x-shockwave-flash"},
    {".swift", "text/x-swift"},
    {".sxc", "application/vnd.sun.xml.calc"},
    {".sxd", "application/vnd.sun.xml.draw"},
    {".sxg", "application/vnd.sun.xml.writer.global"},
    {".sxi", "application/vnd.sun.xml.impress"},
    {".sxm", "application/vnd.sun.xml.math"},
    {".sxw", "application/vnd.sun.xml.writer"},
    {".t", "text/troff"},
    {".tar", "application/x-tar"},
    {".tcl", "application/x-tcl"},
    {".tex", "application/x-tex"},
    {".texi", "application/x-texinfo"},
    {".texinfo", "application/x-texinfo"},
    {".text", "text/plain"},
    {".tga", "image/x-tga"},
    {".tgz", "application/gzip"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".toml", "application/toml"},
    {".torrent", "application/x-bittorrent"},
    {".tr", "text/troff"},
    {".ts", "video/mp2t"},
    {".tsv", "text/tab-separated-values"},
    {".ttc", "font/collection"},
    {".ttf", "font/ttf"},
    {".ttl", "text/turtle"},
    {".txt", "text/plain"},
    {".uri", "text/uri-list"},
    {".uris", "text/uri-list"},
    {".urls", "text/uri-list"},
    {".usdz", "model/vnd.usdz+zip"},
    {".ustar", "application/x-ustar"},
    {".uu", "text/x-uuencode"},
    {".uue", "text/x-uuencode"},
    {".vcard", "text/vcard"},
    {".vcf", "text/vcard"},
    {".vcs", "text/x-vcalendar"},
    {".viv", "video/vnd.vivo"},
    {".vob", "video/x-ms-vob"},
    {".vrml", "model/vrml"},
    {".vsd", "application/vnd.visio"},
    {".vss", "application/vnd.visio"},
    {".vst", "application/vnd.visio"},
    {".vsw", "application/vnd.visio"},
    {".vtt", "text/vtt"},
    {".wad", "application/x-doom"},
    {".war", "application/java-archive"},
    {".wasm", "application/wasm"},
    {".wav", "audio/wav"},
    {".wax", "audio/x-ms-wax"},
    {".wbmp", "image/vnd.wap.wbmp"},
    {".wcm", "application/vnd.ms-works"},
    {".wdb", "application/vnd.ms-works"},
    {".weba", "audio/webm"},
    {".webm", "video/webm"},
    {".webmanifest", "application/manifest+json"},
    {".webp", "image/webp"},
    {".wks", "application/vnd.ms-works"},
    {".wm", "video/x-ms-wm"},
    {".wma", "audio/x-ms-wma"},
    {".wmf", "image/wmf"},
    {".wml", "text/vnd.wap.wml"},
    {".wmls", "text/vnd.wap.wmlscript"},
    {".wmv", "video/x-ms-wmv"},
    {".wmx", "video/x-ms-wmx"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".wpd", "application/vnd.wordperfect"},
    {".wps", "application/vnd.ms-works"},
    {".wri", "application/x-mswrite"},
    {".wrl", "model/vrml"},
    {".wsdl", "application/wsdl+xml"},
    {".wspolicy", "application/wspolicy+xml"},
    {".wvx", "video/x-ms-wvx"},
    {".x3d", "model/x3d+xml"},
    {".x3db", "model/x3d+binary"},
    {".x3dv", "model/x3d+vrml"},
    {".xap", "application/x-silverlight-app"},
    {".xbap", "application/x-ms-xbap"},
    {".xbm", "image/x-xbitmap"},
    {".xcf", "image/x-xcf"},
    {".xdp", "application/vnd.adobe.xdp+xml"},
    {".xfdf", "application/vnd.adobe.xfdf"},
    {".xht", "application/xhtml+xml"},
    {".xhtml", "application/xhtml+xml"},
    {".xla", "application/vnd.ms-excel"},
    {".xlam", "application/vnd.ms-excel.addin.macroenabled.12"},
    {".xlc", "application/vnd.ms-excel"},
    {".xlm", "application/vnd.ms-excel"},
    {".xls", "application/vnd.ms-excel"},
    {".xlsb", "application/vnd.ms-excel.sheet.binary.macroenabled.12"},
    {".xlsm", "application/vnd.ms-excel.sheet.macroenabled.12"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {".xlt", "application/vnd.ms-excel"},
    {".xltm", "application/vnd.ms-excel.template.macroenabled.12"},
    {".xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template"},
    {".xlw", "application/vnd.ms-excel"},
    {".xm", "audio/xm"},
    {".xml", "text/xml"},
    {".xop", "application/xop+xml"},
    {".xpi", "application/x-xpinstall"},
    {".xpl", "application/xproc+xml"},
    {".xpm", "image/x-xpixmap"},
    {".xps", "application/vnd.ms-xpsdocument"},
    {".xsd", "application/xml"},
    {".xsl", "application/xml"},
    {".xslt", "application/xslt+xml"},
    {".xspf", "application/xspf+xml"},
    {".xul", "application/vnd.mozilla.xul+xml"},
    {".xwd", "image/x-xwindowdump"},
    {".xz", "application/x-xz"},
    {".yaml", "text/yaml"},
    {".yml", "text/yaml"},
    {".z", "application/x-compress"},
    {".zip", "application/zip"},
    {".zst", "application/zstd"},
};
// clang-format on

constexpr bool IsSortedAndUnique() {
  // Compares neighbours with the byte-wise string_view ordering, so digits sort before letters and
  // a prefix before its longer forms: ".3ds" precedes ".3g2" because 'd' < 'g', and ".a" precedes
  // ".aac".
  for (std::size_t i = 1; i < std::size(kBuiltinMimeTypes); ++i) {
    // Requires strictly less rather than less-or-equal, so two equal extensions in a row fail the
    // check just as a pair out of order does.
    if (!(kBuiltinMimeTypes[i - 1].extension < kBuiltinMimeTypes[i].extension)) return false;
  }
  return true;
}
// Pins the entry count: adding or removing a pair fails to compile until this number is changed
// along with it.
static_assert(std::size(kBuiltinMimeTypes) == 538);
// Evaluated at compile time, so a misplaced or repeated extension stops the build instead of
// surfacing later as one pair silently replacing another in Add.
static_assert(IsSortedAndUnique());

// Consumes a token from the front of `text`; empty when none is there.
std::string_view TakeToken(std::string_view& text) {
  // Counts the leading characters that internal::IsTokenChar accepts, stopping at the first other
  // character or at the end.
  std::size_t n = 0;
  while (n < text.size() && internal::IsTokenChar(text[n])) ++n;
  std::string_view token = text.substr(0, n);
  // Advances the caller's view past the token, so successive takes chain on the same view; when no
  // token is there nothing is consumed.
  text.remove_prefix(n);
  return token;
}

// Consumes a quoted string (RFC 9110 5.6.4) from the front of `text`; false when malformed.
bool TakeQuotedString(std::string_view& text) {
  // Only an opening double quote starts a quoted string; anything else fails and leaves `text`
  // untouched.
  if (text.empty() || text[0] != '"') return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    // A backslash escapes the character after it, so a quote directly after a backslash does not
    // close the string.
    if (text[i] == '\\') {
      // Skips the escaped character; a backslash as the last character pushes `i` past the end,
      // and the loop then ends in failure.
      ++i;
    } else if (text[i] == '"') {
      // Consumes the opening quote, the content and the closing quote, leaving the view at the
      // character after the closing quote.
      text.remove_prefix(i + 1);
      return true;
    }
  }
  // Reached when no unescaped closing quote exists; `text` is then left unconsumed.
  return false;
}

// Unlike the Take helpers it works on a copy, so callers must reassign the result; strips the
// leading characters that base::IsBlank accepts.
std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && base::IsBlank(text[0])) text.remove_prefix(1);
  return text;
}

// Walks the parameters of a valid media type; false when malformed. Sets `has_charset` when one
// of them is named "charset".
bool ParseParameters(std::string_view rest, bool& has_charset) {
  // Cleared first so a caller's earlier value never survives; on failure it may already be true
  // from a charset parameter parsed before the malformed one.
  has_charset = false;
  // Blanks are allowed before each ';' and at the very end; an empty or all-blank rest means no
  // parameters and succeeds.
  for (rest = SkipBlanks(rest); !rest.empty(); rest = SkipBlanks(rest)) {
    // Each parameter must begin with ';': after "text/html" a rest of " x" fails here.
    if (rest[0] != ';') return false;
    // Blanks are allowed only between ';' and the name; nothing may stand between the name and '='
    // or between '=' and the value, so "; charset = utf-8" fails at the next check.
    rest = SkipBlanks(rest.substr(1));
    std::string_view name = TakeToken(rest);
    // Rejects an empty name, as in ";=x" or a trailing lone ";", and a name not followed directly
    // by '='.
    if (name.empty() || rest.empty() || rest[0] != '=') return false;
    rest.remove_prefix(1);
    // The value is a token or, when no token character starts it, a quoted string; an empty value
    // as in "charset=" fails both.
    if (TakeToken(rest).empty() && !TakeQuotedString(rest)) return false;
    // Parameter names compare without regard to case, so "Charset" counts too; a repeated name is
    // accepted.
    if (base::EqualsIgnoreCase(name, "charset")) has_charset = true;
  }
  return true;
}

// Parses type, slash, subtype, then parameters. For "text/css;charset=utf-8" it takes "text", the
// slash and "css", then hands ";charset=utf-8" to ParseParameters, which sets has_charset.
bool ParseMediaType(std::string_view type, bool& has_charset) {
  // Nothing may precede the type, and the slash must follow the type's token directly; "/css"
  // fails here, while "text/" fails at the subtype check below.
  if (TakeToken(type).empty() || type.empty() || type[0] != '/') return false;
  type.remove_prefix(1);
  if (TakeToken(type).empty()) return false;
  return ParseParameters(type, has_charset);
}

// A function-local static, so the slot exists on first use regardless of static initialisation
// order; it holds null until InstallMimeTypes fills it.
std::unique_ptr<MimeTypeTable>& InstalledTable() {
  static std::unique_ptr<MimeTypeTable> table;
  return table;
}

}  // namespace

// The array has static storage, so the span and the views inside it stay valid for the whole run.
std::span<const MimePair> BuiltinMimeTypes() {
  return kBuiltinMimeTypes;
}

// Runs the same parser that Add uses and discards the charset flag, so a type passes here exactly
// when Add would accept it with a valid extension.
bool IsValidMediaType(std::string_view type) {
  bool has_charset = false;
  return ParseMediaType(type, has_charset);
}

// Only '/' separates path elements; any other character, a backslash included, stays part of the
// element.
std::string_view FileExtension(std::string_view path) {
  std::size_t slash = path.rfind('/');
  // A path ending in '/' yields an empty element and so an empty extension.
  std::string_view element = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The last dot of the last element wins: "archive.tar.gz" gives ".gz". A dot in a directory
  // name, as in "v1.2/README", is ignored because that directory is no longer part of `element`.
  std::size_t dot = element.rfind('.');
  // A leading dot counts, so ".bashrc" yields ".bashrc", and "name." yields ".".
  return dot == std::string_view::npos ? std::string_view() : element.substr(dot);
}

bool MimeTypeTable::Add(std::string_view extension, std::string_view type) {
  bool has_charset = false;
  // The extension is checked only for its leading '.' and is not lower-cased, so ".CSS" is stored
  // as given and even "." alone is accepted.
  if (extension.empty() || extension[0] != '.' || !ParseMediaType(type, has_charset)) {
    return false;
  }
  std::string stored(type);
  // The prefix test ignores case, so "TEXT/plain" matches as well. "text/css" becomes "text/css;
  // charset=utf-8", "text/html; charset=iso-8859-1" is kept as it is, and non-text types are never
  // changed.
  if (base::StartsWithIgnoreCase(type, "text/") && !has_charset) stored += "; charset=utf-8";
  // insert_or_assign lets a later Add for the same extension replace the earlier type, which is
  // how the fixed list overrides platform entries.
  types_.insert_or_assign(std::string(extension), std::move(stored));
  return true;
}

void MimeTypeTable::AddMimeTypesText(std::string_view text) {
  // Each line is handled on its own, with no state carried between lines.
  for (std::string_view line : base::Split(text, '\n')) {
    // Drops everything from the first '#', whether it starts the line or follows the entries.
    line = line.substr(0, line.find('#'));
    // Stream extraction splits on any whitespace, so spaces, tabs and the carriage return of a
    // CRLF line all act as separators or vanish.
    std::istringstream words{std::string(line)};
    std::string type;
    // A line with no words, including one that held only a comment, is skipped here; a line with a
    // type but no extensions falls through and enters nothing.
    if (!(words >> type)) continue;
    // Each extension gets its dot prepended, so "image/jpeg jpeg jpg" enters ".jpeg" and ".jpg".
    // Add's result is ignored, so a line with an invalid type is dropped without notice, and a
    // later line for the same extension replaces an earlier one.
    for (std::string word; words >> word;) Add("." + word, type);
  }
}

std::string_view MimeTypeTable::Find(std::string_view extension) const {
  // The transparent Hash together with std::equal_to<> lets the string_view be looked up without
  // building a std::string.
  if (auto it = types_.find(extension); it != types_.end()) return it->second;
  // Falls back to a lower-case copy only on a miss, so ".CSS" finds ".css"; an entry stored in
  // upper case, which Add permits, is found only by an exact match.
  std::string lower = base::ToLower(extension);
  if (auto it = types_.find(std::string_view(lower)); it != types_.end()) return it->second;
  // An empty view means no entry; it cannot be mistaken for a stored type, since the parser behind
  // Add rejects an empty type.
  return {};
}

void InstallMimeTypes(std::string_view platform_file) {
  // Built aside and published only at the end, so the slot never holds a half-filled table.
  auto table = std::make_unique<MimeTypeTable>();
  // Binary mode hands the bytes over unchanged; line endings are dealt with by the whitespace
  // splitting in AddMimeTypesText.
  std::ifstream file{std::string(platform_file), std::ios::binary};
  // A file that cannot be opened is skipped without error, leaving only the fixed list in the
  // table.
  if (file) {
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    table->AddMimeTypesText(text);
  }
  // Entered after the platform entries so that, through insert_or_assign, each fixed pair replaces
  // the platform's type for the same extension; the charset rule applies to these pairs as well.
  for (const MimePair& pair : kBuiltinMimeTypes) table->Add(pair.extension, pair.type);
  // Assigning the slot destroys any table installed before, and views that table handed out end
  // with it.
  InstalledTable() = std::move(table);
}

std::string_view TypeByExtension(std::string_view extension) {
  const auto& table = InstalledTable();
  // Before the first install the slot is null and the result is an empty view; case folding is
  // left to Find.
  return table ? table->Find(extension) : std::string_view();
}

}  // namespace pergola::http
