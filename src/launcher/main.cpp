#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <filesystem>
#include <iostream>

#include "config/config.h"
#include "config/version.h"
#include "core/database.h"
#include "services/logging_service.h"

namespace fs = std::filesystem;
using namespace tavrelin;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const config::Paths& paths = config::runtime_paths();
    try {
        for (const auto& dir : {paths.data_dir(), paths.backup_dir(), paths.photo_dir(), paths.log_dir()})
            fs::create_directories(dir);
        logging::setup_logging(paths.log_dir(), !config::IS_INSTALLED);
        auto log = logging::get("launcher.main");

        DatabaseManager db(paths.db_path());
        db.initialize();
        log->info("Base de dados pronta em {} (esquema {}).", db.db_path().string(), version::DB_SCHEMA_VERSION);

        QMainWindow window;
        window.setObjectName("MainWindow");
        window.setWindowTitle(QString::fromUtf8(config::WINDOW_TITLE) + " v" +
                              QString::fromStdString(version::get_app_version()));
        window.resize(config::WINDOW_WIDTH, config::WINDOW_HEIGHT);
        window.show();
        const int rc = app.exec();
        logging::flush();
        return rc;
    } catch (const std::exception& e) {
        logging::get("launcher.main")->error("Falha ao iniciar: {}", e.what());
        logging::flush();
        QMessageBox::critical(nullptr, "Erro ao iniciar", QString::fromUtf8(e.what()));
        std::cerr << e.what() << '\n';
        return 1;
    }
}
