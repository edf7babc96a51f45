#include "write_register.h"

namespace vorn {

std::optional<CredentialMatch> SameCredential(const CardId& now, View nowView,
                                              const CardId& earlier, View earlierView) {
    const bool sameLow24 = now.b2 == earlier.b2 && now.b1 == earlier.b1 && now.b0 == earlier.b0;
    if (sameLow24 && now.b3 == earlier.b3) return CredentialMatch::SameWg34Number;
    // A WG26 controller sees B2..B0 only: B3 of either card is lost at its door.
    if (sameLow24 && (nowView == View::WG26 || earlierView == View::WG26))
        return CredentialMatch::SameWg26FacilityAndCard;
    return std::nullopt;
}

}  // namespace vorn
