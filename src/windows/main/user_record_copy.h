// What a login takes over from the user's record into the signed-in user
// copy of the application globals.
#pragma once

#include "app_globals.h"
#include "user.h"

// Copies the record's uuid, nickname (also as wide text, read as UTF-8, the
// service's encoding), mobile, vip, avatar, access_token, package and the low
// 32 bits of package_endtime and expiretime into `copy`; its other fields
// stay.
void CopyUserRecord(const QVRS::UserRecord& record, SignedInUserCopy& copy);
