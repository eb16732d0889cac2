#pragma once
// The request record of an Upyun account: the plain record.
#include "src/cloud/ResRequest.h"

namespace upyun {

class UpyunRequest : public cloud::ResRequest {};

}  // namespace upyun
