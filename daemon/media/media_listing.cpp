#include "daemon/media/media_listing.h"

#include "common/log.h"

namespace qbx {

void MediaListing::start_media_listing() {
  log_line("Init FTP\n");
}

}  // namespace qbx
