#pragma once

namespace nembit {

// How the kit's views read to assistive technology: section labels are
// headings; decorative marks (chevron, rec light, status mark, initials
// tile) are not read at all.
struct NembitAccessibility {
    // Installs the kit's accessibility factory once per process.
    static void install();
};

} // namespace nembit
