/*
 * A single process-wide contact card, built on the first GetInstance call.
 */
#include "contact_us.h"

CContactUs* CContactUs::GetInstance() {
    static CContactUs card;
    return &card;
}
