// Services: every service object of the server, one member per service, built once by
// RunningServer over the one Db; the route aggregate hands each registrar the members it
// uses. Not copied or moved; it outlives the HTTP server.
#pragma once

#include "core/db/db.h"
#include "core/settings.h"
#include "documents/cost_recalc.h"
#include "documents/document_engine.h"
#include "documents/finance_service.h"
#include "documents/settlement_service.h"
#include "documents/stock_service.h"
#include "http/user_service.h"
#include "maintenance/env.h"
#include "maintenance/update/updater.h"
#include "masterdata/masterdata_services.h"
#include "print/print_template_service.h"
#include "reports/report_service.h"

#include <filesystem>

namespace vantri {

struct Services {
    // `password_hashing` is the cost of new password hashes; only tests lower it.
    explicit Services(Db& database, const PasswordHashParams& password_hashing = {})
        : db(&database),
          masterdata(database),
          settings(database),
          users(database, password_hashing),
          documents(database, "warn"),
          stock(database),
          print_templates(database),
          reports(database),
          updater(database, system_env()),
          finance(database),
          settlements(database),
          cost_recalc(database) {}
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    // The configured backups directory, else "backups" beside the database file.
    std::filesystem::path backups_dir() const {
        return configured_backups_dir.empty() ? db->path().parent_path() / "backups" : configured_backups_dir;
    }

    Db* db;
    std::filesystem::path configured_backups_dir;  // set by the start-up code
    MasterdataServices masterdata;
    SettingService settings;
    UserService users;
    DocumentEngine documents;
    StockService stock;
    PrintTemplateService print_templates;
    ReportService reports;
    Updater updater;  // configured with the run's ServerInfo when the HTTP server is built
    FinanceService finance;
    SettlementService settlements;
    CostRecalcService cost_recalc;
};

}  // namespace vantri
