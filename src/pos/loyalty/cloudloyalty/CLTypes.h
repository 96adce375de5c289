#pragma once
// The JSON messages of the CloudLoyalty bonus service: one class per JSON object, written and
// read through its field table (loyalty/rest/JsonFields.h). Keys are the field names without
// the leading F, first letter in lower case; every field is written, empty texts included.
// Money is exact (a JSON number from the scaled integer); points are integers. A class that
// holds an object or an array owns it.
//   TNewClient q;  q.client->card = "2000000000017";  QByteArray body = ToJson(q);
//   TSaleConfirmationEx r;  FromJson(reply, r);   // r.confirmation null when the reply has none
#include "loyalty/rest/JsonFields.h"

#include <QString>

#include <memory>
#include <vector>

// The CloudLoyalty bonus service's messages live in a namespace of their own: MAXMA's messages
// (loyalty/maxma/CloudLoyaltyTypes.h) use some of the same class names.
namespace kel::pos::cltypes {

class TClient : public TJsonObject {
public:
    QString card, phoneNumber, email, birthdate, fullName;
    int gender = 0;
    void Describe(TJsonFields& f) override;
};

class TNewClient : public TJsonObject {
public:
    std::unique_ptr<TClient> client = std::make_unique<TClient>();
    void Describe(TJsonFields& f) override;
};

class TUpdClient : public TJsonObject {
public:
    QString card;
    std::unique_ptr<TClient> client = std::make_unique<TClient>();
    void Describe(TJsonFields& f) override;
};

class TClientBalance : public TJsonObject {
public:
    int bonuses = 0;          // available points
    int pendingBonuses = 0;   // points not yet active
    QString fullName, phoneNumber, email, birthdate;
    int gender = 0;
    void Describe(TJsonFields& f) override;
};

class TBonus : public TJsonObject {
public:
    int amount = 0;
    QString expireAt;
    void Describe(TJsonFields& f) override;
};

class TClientBalanceEx : public TJsonObject {
public:
    std::vector<TBonus> bonuses;
    std::unique_ptr<TClientBalance> client = std::make_unique<TClientBalance>();
    void Describe(TJsonFields& f) override;
};

class TItem : public TJsonObject {
public:
    Money itemCount;   // quantity
    QString itemTitle;
    Money price;
    QString sku;
    Money amount;
    void Describe(TJsonFields& f) override;
};

class TTransactionBase : public TJsonObject {
public:
    explicit TTransactionBase(int itemCount = 0) : items(std::size_t(itemCount)) {}
    QString executedAt, id;
    std::vector<TItem> items;
    QString phoneNumber, shopCode, shopName, card;
    void Describe(TJsonFields& f) override;
};

class TSaleTransaction : public TTransactionBase {
public:
    using TTransactionBase::TTransactionBase;
    int applyBonuses = 0;
    int collectBonuses = 0;
    QString loyaltyAction;
    Money totalAmount;
    void Describe(TJsonFields& f) override;
};

class TReturnTransaction : public TTransactionBase {
public:
    using TTransactionBase::TTransactionBase;
    QString purchaseId;
    Money refundAmount;
    void Describe(TJsonFields& f) override;
};

class TSaleTransactEx : public TJsonObject {
public:
    explicit TSaleTransactEx(int itemCount = 0) : transaction(std::make_unique<TSaleTransaction>(itemCount)) {}
    std::unique_ptr<TSaleTransaction> transaction;
    void Describe(TJsonFields& f) override;
};

class TReturnTransactEx : public TJsonObject {
public:
    explicit TReturnTransactEx(int itemCount = 0) : transaction(std::make_unique<TReturnTransaction>(itemCount)) {}
    std::unique_ptr<TReturnTransaction> transaction;
    void Describe(TJsonFields& f) override;
};

class TSaleBonuses : public TJsonObject {
public:
    int applied = 0, available = 0, collected = 0, pending = 0;
    void Describe(TJsonFields& f) override;
};

class TSaleConfirmation : public TJsonObject {
public:
    QString phoneNumber, purchaseId;
    Money totalAmount, paidAmount;
    std::unique_ptr<TSaleBonuses> bonuses;   // null when the reply has none
    void Describe(TJsonFields& f) override;
};

class TSaleConfirmationEx : public TJsonObject {
public:
    std::unique_ptr<TSaleConfirmation> confirmation;   // null when the reply has none
    void Describe(TJsonFields& f) override;
};

class TReturnConfirmation : public TJsonObject {
public:
    int cancelledBonuses = 0;
    QString phoneNumber;
    int recoveredBonuses = 0;
    Money refundAmount;
    QString refundId;
    void Describe(TJsonFields& f) override;
};

class TReturnConfirmationEx : public TJsonObject {
public:
    std::unique_ptr<TReturnConfirmation> confirmation;   // null when the reply has none
    void Describe(TJsonFields& f) override;
};

class TError : public TJsonObject {
public:
    int errorCode = 0;       // -1 for a value that is no integer in the int range
    QString errorCodeText;   // errorCode as the reply wrote it
    QString description;
    QString hint;
    void Describe(TJsonFields& f) override;
};

} // namespace kel::pos::cltypes
