// The maker's web addresses, in one place: the pages the side panel's maker button and the update
// check open, and the web folder that holds the version-info files. Configuration, not behaviour;
// a run may point the update check elsewhere (--update-url).
#pragma once

#include <array>

namespace maker {

// The site's root page and the program's own page, opened in this order.
inline constexpr char kHomePage[] = "https://quillon.example/";
inline constexpr char kProductPage[] = "https://quillon.example/QxVovoriRerur/";
inline constexpr std::array<const char*, 2> kMakerPages = {kHomePage, kProductPage};

// The web folder of the version-info files (ends in "/").
inline constexpr char kUpdateInfoRootUrl[] = "https://quillon.example/ViruDivav/";

// The pages a fresh version-info file advertises (AdvWeb0 .. AdvWeb2).
inline constexpr std::array<const char*, 3> kAdvertisedPages = {kHomePage, kProductPage,
                                                                "https://quillon.example/downloads/"};

}  // namespace maker
