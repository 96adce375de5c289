/*
 * Builds the SOAP action text of an operation and fills the exception that carries a server
 * fault's code, actor and class.
 */
#include "BonusServerIntf.h"

namespace kel::pos {

QString BonusServerIntf::SoapAction(const QString& operation) { return Namespace + u'#' + operation; }

ERemotableException::ERemotableException(const QString& message, const QString& faultCode,
                                         const QString& faultActor, const QString& faultClass)
    : Exception(message), FFaultCode(faultCode), FFaultActor(faultActor), FFaultClass(faultClass)
{
}

}  // namespace kel::pos
