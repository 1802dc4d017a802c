/*
 * Builds the section's footer once, putting the platform's device name and the name of its key
 * store into fixed sentences.
 */
#include "outputs/OwnArchiveWording.h"

#include "app/PlatformWording.h"

namespace nembit {

const std::string& OwnArchiveWording::sectionFooter() {
    // The lambda runs on the first call only, and threads that arrive meanwhile wait for it; later
    // calls return the same string.
    static const std::string footer = [] {
        const std::string device(PlatformWording::deviceName);
        return "Each recording is compressed and encrypted on this " + device +
               " with your sync key before it is uploaded straight to your bucket, and only while Back up audio is "
               "on or when you archive a recording yourself. The keys are kept in this " +
               device + "'s " + std::string(PlatformWording::keyring) +
               ". Anyone holding the secret access key can read and write the whole bucket, so use a key limited to "
               "this one bucket.";
    }();
    return footer;
}

} // namespace nembit
