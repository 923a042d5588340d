#include "lib/reader/ScanImageScanner.h"

#include <algorithm>
#include <iterator>

using namespace zbar;

ScanImageScanner::ScanImageScanner() : scanner_(zbar_image_scanner_create()) {}

ScanImageScanner::~ScanImageScanner() {
    // The library does not free the symbols left in its cache when the
    // scanner is destroyed; turning the cache off hands them back first.
    zbar_image_scanner_enable_cache(scanner_, 0);
    zbar_image_scanner_destroy(scanner_);
    scanner_ = nullptr;
}

namespace {

// The library takes a symbology or a setting it does not know as an index
// into its tables (and ends the process on a failed check of it): only what
// it names is handed on.
bool knownSetting(int symbology, int config) {
    static const int symbologies[] = {ZBAR_NONE,   ZBAR_EAN2,    ZBAR_EAN5,        ZBAR_EAN8,    ZBAR_UPCE,
                                      ZBAR_ISBN10, ZBAR_UPCA,    ZBAR_EAN13,       ZBAR_ISBN13,  ZBAR_COMPOSITE,
                                      ZBAR_I25,    ZBAR_DATABAR, ZBAR_DATABAR_EXP, ZBAR_CODABAR, ZBAR_CODE39,
                                      ZBAR_PDF417, ZBAR_QRCODE,  ZBAR_SQCODE,      ZBAR_CODE93,  ZBAR_CODE128};
    static const int settings[] = {ZBAR_CFG_ENABLE,   ZBAR_CFG_ADD_CHECK,     ZBAR_CFG_EMIT_CHECK, ZBAR_CFG_ASCII,
                                   ZBAR_CFG_BINARY,   ZBAR_CFG_MIN_LEN,       ZBAR_CFG_MAX_LEN,    ZBAR_CFG_UNCERTAINTY,
                                   ZBAR_CFG_POSITION, ZBAR_CFG_TEST_INVERTED, ZBAR_CFG_X_DENSITY,  ZBAR_CFG_Y_DENSITY};
    return std::find(std::begin(symbologies), std::end(symbologies), symbology) != std::end(symbologies) &&
           std::find(std::begin(settings), std::end(settings), config) != std::end(settings);
}

}  // namespace

// Every call holds the scanner's lock: the library scanner is not made for
// two threads at once (a scan recycles the last results, and two at once
// free them twice), and an owner's own locking around a group of calls
// nests, the lock being recursive.

void ScanImageScanner::parseConfig(const std::string& config) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    zbar_symbol_type_t symbology;
    zbar_config_t setting;
    int value;
    if (zbar_parse_config(config.c_str(), &symbology, &setting, &value) == 0 && knownSetting(symbology, setting))
        zbar_image_scanner_set_config(scanner_, symbology, setting, value);
}

void ScanImageScanner::setSymbology(int symbology, int config, int value) {
    if (!knownSetting(symbology, config)) return;
    std::lock_guard<std::recursive_mutex> lock(lock_);
    zbar_image_scanner_set_config(scanner_, zbar_symbol_type_t(symbology), zbar_config_t(config), value);
}

void ScanImageScanner::setEnableCache(bool enable) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    zbar_image_scanner_enable_cache(scanner_, enable ? 1 : 0);
}

std::shared_ptr<ScanSymbolSet> ScanImageScanner::results() const {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return ScanSymbolSet::create(zbar_image_scanner_get_results(scanner_));
}

int ScanImageScanner::scanImage(ScanImage& image) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    unsigned long format = image.format();
    if (format != ScanImage::fourcc("Y800") && format != ScanImage::fourcc("GREY")) return -1;
    // The decoder reads width x height bytes whatever the data's length says.
    ui::Size size = image.size();
    double needed = size.width * size.height;
    if (needed > 0 && (!image.data() || double(image.dataLength()) < needed)) return -1;
    return zbar_scan_image(scanner_, image.zbarImage());
}
