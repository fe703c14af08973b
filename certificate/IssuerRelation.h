#ifndef CORVINEL_CERTIFICATE_ISSUERRELATION_H
#define CORVINEL_CERTIFICATE_ISSUERRELATION_H

#include "core/Certificate.h"
#include "certificate/Certificate.h"

namespace corvinel {

// The crypto library's answer in the words the steps use.
constexpr IssuerRelation RelationOf(IssuerCheck check)
{
    switch (check) {
    case IssuerCheck::Issued: return IssuerRelation::IssuedByCa;
    case IssuerCheck::OtherIssuer: return IssuerRelation::OtherIssuer;
    case IssuerCheck::NotIssued: return IssuerRelation::NotIssuedByCa;
    }
    return IssuerRelation::NotIssuedByCa;
}

} // namespace corvinel

#endif
