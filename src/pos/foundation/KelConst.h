#pragma once
// Codes the programs of the suite and the database agree on. They are stored in database
// columns (DOCS.SUBTYPE, DOCS.STATUS, BILLS.PAYMENT, USERS.USERTYPE, task and dictionary ids)
// and must never change.
#include <QString>

namespace kel::pos {

enum TDocStatus { dsNew = 0, dsCorrect = 1, dsClose = 2, dsDelete = 3 };

// Ordered: a required level is met by any level not below it.
enum TUserRight { urNone = 0, urPartial = 1, urFull = 2 };
inline bool RightMeets(TUserRight held, TUserRight required) { return held >= required; }

enum TProgID { pidOffice = 1, pidPOS = 2 };
// Which program of the suite runs; KelPos sets pidPOS at start.
extern TProgID glProgID;

// Document type of every register document; the bill's kind is the sub-type (DOCS.SUBTYPE).
constexpr int dtBill = 40;
constexpr int btSale = 40;
constexpr int btCancel = 41;
constexpr int btReturn = 42;
constexpr int btPutSum = 43;
constexpr int btGetSum = 44;
constexpr int btUSmenOpen = 45;
constexpr int btUSmenClose = 46;
constexpr int btAvansPay = 47;
constexpr int btAvansBack = 48;
// The bill type's name ("Продажа" ... "Возврат аванса"), printed as the title of the cashier-shift
// slips; empty outside 40 to 48.
QString BillTypeName(int billType);

// BILLS.PAYMENT
constexpr int pmtNonCache = 0;
constexpr int pmtCache = 1;
constexpr int pmtCard = 2;
constexpr int pmtAvans = 7;
constexpr int pmtCombo = 8;

// Discount-card kinds
constexpr int dckDiscount = 1;
constexpr int dckCalc = 2;
constexpr int dckBonus = 3;
constexpr int dckExternal = 4;
constexpr int dckPromoCode = 5;

// SALETYPES
constexpr int stFullPrice = 1;
constexpr int stUseDPrice = 9;
constexpr int stDiscountMatrix = 10;

// External-discount system numbers
constexpr int edsCloudLoyalty = 3;
constexpr int edsInSystems = 5;
constexpr int edsAptekaLoyalty = 6;
constexpr int edsSailPlay = 7;
constexpr int edsOlekstra = 8;

// Tax-system bits, as the fiscal data format codes them; a set is held as an int.
constexpr int taxNDS = 1;
constexpr int taxUSN = 2;
constexpr int taxUSND = 4;
constexpr int taxENVD = 8;
constexpr int taxESN = 16;
constexpr int taxPSN = 32;

// Goods kinds (MEDICINE.KIND_ID)
constexpr int mkMoney = 14;
constexpr int mkGiftCard = 333;

// UKIND of the update procedures
constexpr int mkUpdate = 0;
constexpr int mkInsert = 1;
constexpr int mkDelete = 2;
constexpr int mkRestore = 3;

// USERS.USERTYPE; user id 0 is the database administrator and holds every right.
constexpr int utSystem = 0;
constexpr int utUser = 1;
constexpr int utRole = 2;
constexpr int SYSDBA_UID = 0;
constexpr int UserSysdbaId = SYSDBA_UID;

// Goods-property types and ids
constexpr int ptBoolean = 1;
constexpr int ptNumber = 2;
constexpr int ptString = 3;
constexpr int ptDate = 4;
constexpr int prpNDS = 1;
constexpr int prpGV = 16;
constexpr int prpMinA = 77;
constexpr int prpMinAP = 78;

// Messages posted between KelPos windows; also valid Qt event types (QEvent::User and up).
constexpr int WM_USER_BASE = 1024;
constexpr int WM_POST = WM_USER_BASE + 1;
constexpr int WM_REFRESH = WM_USER_BASE + 2;
constexpr int WM_MODALCLOSE = WM_USER_BASE + 3;
constexpr int WM_DOCKFORM_UPDATE = WM_USER_BASE + 10;
constexpr int WM_DOCKFORM_CLOSE = WM_USER_BASE + 11;

// Tasks (TASKS.TASK_ID) whose rights KelPos tests
constexpr int tskNetStockRep = 118;
constexpr int tskRecipeOrg = 164;
constexpr int tskSaveFormProfile = 200;
constexpr int tskDepListCustom = 236;
constexpr int tskTagManualInput = 254;
constexpr int tskCliPriceList = 340;
constexpr int tskCliRPrice = 341;
constexpr int tskCliOrders = 342;
constexpr int tskPosAdmin = 400;
constexpr int tskOpenUserSmen = 401;
constexpr int tskCloseUserSmen = 402;
constexpr int tskCloseSmen = 403;
constexpr int tskReturnBill = 404;
constexpr int tskPutCache = 405;
constexpr int tskCancelBill = 406;
constexpr int tskRecipe = 410;
constexpr int tskPosConfig = 411;
constexpr int tskCorrectBill = 412;
constexpr int tskCacheVisible = 415;
constexpr int tskGiftCards = 416;
constexpr int tskDeficitKM = 421;
constexpr int tskStockChoice = 422;
constexpr int tskVendorBarCode = 423;
constexpr int tskBillReserve = 424;
constexpr int tskClearBill = 426;
constexpr int tskDeleteItem = 427;
constexpr int tskAvansBack = 428;
constexpr int tskGetCache = 429;
constexpr int tskCompPriceDiscount = 430;
constexpr int tskDisplCfg = 432;
constexpr int tskMexParams = 433;
constexpr int tskInsystems = 434;

// Dictionary ids (keys of the dictionary registry)
constexpr int dcCountry = 1;
constexpr int dcVendor = 2;
constexpr int dcMedicine = 3;
constexpr int dcMedKind = 5;
constexpr int dcUnit = 6;
constexpr int dcPharmgroup = 7;
constexpr int dcMNN = 8;
constexpr int dcDep = 9;
constexpr int dcUser = 10;
constexpr int dcSupplier = 11;
constexpr int dcNode = 12;
constexpr int dcPlace = 14;
constexpr int dcOptClient = 15;
constexpr int dcDepGroup = 16;
constexpr int dcBrand = 17;
constexpr int dcTradKind = 18;
constexpr int dcParties = 19;
constexpr int dcItems = 20;
constexpr int dcKkm = 21;
constexpr int dcProp = 22;
constexpr int dcDisCard = 24;
constexpr int dcKmSmen = 25;
constexpr int dcDistrib = 26;
constexpr int dcContracts = 27;
constexpr int dcFirm = 28;
constexpr int dcFinPartner = 30;
constexpr int dcPartnersCommon = 31;
constexpr int dcJob = 36;
constexpr int dcConsignee = 38;
constexpr int dcAgent = 39;
constexpr int dcGvRegions = 40;
constexpr int dcDestructOrg = 41;
constexpr int dcPayment = 51;
constexpr int dcMedForm = 53;
constexpr int dcMedPack = 54;
constexpr int dcTradeName = 55;
constexpr int dcSaleTypes = 56;
constexpr int dcDisCardTypes = 57;
constexpr int dcDisCardOptions = 58;
constexpr int dcBadSeries = 70;
constexpr int dcPayKinds = 72;
constexpr int dcFinBanks = 76;
constexpr int dcRecipeOrg = 77;

// Texts for a required property or global that was never set (format with QString::arg).
inline const QString SPropertyNotInit = QStringLiteral("Не инициализировано свойство %1");
inline const QString SComponentPropertyNotInit = QStringLiteral("У компонента %1 не инициализировано свойство %2");
inline const QString SGlobalNotInit = QStringLiteral("Не инициализирована глобальная переменная %1");

// Folder of the customer-display configurations among the setting schemes.
inline const QString DisplayCfgFolder = QStringLiteral("DisplayCfg\\");

} // namespace kel::pos
