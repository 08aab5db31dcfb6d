#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quenlark {

class PlexTokenStore;

// Takes the Plex token for the fallback player. The field is masked, and the
// stored token is never shown back: the placeholder only says one is saved.
class PlexTokenField : public QWidget {
    Q_OBJECT
public:
    static inline const QString saveFailedText = QString::fromUtf8(QT_TRANSLATE_NOOP("quenlark::PlexTokenField", "Could not save the token to the keyring."));

    // `store` must outlive the field.
    explicit PlexTokenField(PlexTokenStore &store, QWidget *parent = nullptr);

private:
    // Stores the token, or removes it when none or blank.
    void save(const std::optional<QString> &token);
    void refresh();

    PlexTokenStore &m_store;
    bool m_saved;
    QLineEdit *m_text;
    QPushButton *m_save;
    QPushButton *m_remove;
    QLabel *m_error;
};

} // namespace quenlark
