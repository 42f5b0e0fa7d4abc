/*
 * Holds the provider list as YAML text built into the program and hands it out in two forms: the
 * raw text, and a vector of records parsed from it. Both functions work from the same constant, so
 * an edit to the text shows in both. Nothing is cached and no state changes, so the calls may come
 * in any order. The YAML is not checked when the program is built: a mistake in it can show only
 * once load_email_providers parses it, as an error in the Result.
 */
#include "config/email_providers.h"

#include "records/yaml_read.h"

namespace kz {

namespace {

// The keys must match the field names in RecordTraits<EmailProvider>, and an entry needs each one
// marked kRequired there, which is why custom spells out an empty domains list and a quoted empty
// imapHost. Accounts store the id, so renaming one leaves saved accounts pointing at no entry. The
// id custom must also stay equal to kDefaultProviderId, which a new EmailAccount starts with. In
// the unquoted steps and notes, a colon followed by a space, or a # after a space, would change
// how YAML reads the line.
constexpr std::string_view kProviders = R"yaml(# Well-known e-mail providers offered when an account is set up.
# id: stored in an account's providerId; domains: picked from the typed address;
# imapHost/imapPort: the IMAP server (implicit TLS); username, passwordKind: hints;
# helpUrl, passwordUrl: help pages; steps: how to get the password; signIn: password or microsoft.
- id: gmail
  name: Gmail
  domains: [gmail.com, googlemail.com]
  imapHost: imap.gmail.com
  imapPort: 993
  username: Your full Gmail address
  passwordKind: App password (16 characters)
  helpUrl: https://support.google.com/mail/answer/185833
  passwordUrl: https://myaccount.google.com/apppasswords
  steps:
    - Turn on 2-Step Verification at myaccount.google.com/security. App passwords are only available with it on.
    - Open myaccount.google.com/apppasswords.
    - Enter a name such as "Kavero Zederarevo" and click Create.
    - Copy the 16-character password Google shows and paste it into Password below. Spaces don't matter.
    - IMAP is always enabled for Gmail, so no mail setting needs changing.
  notes: Google Workspace (work/school) accounts may have app passwords disabled by the admin.
- id: outlook
  name: Outlook / Hotmail / Microsoft 365
  domains: [outlook.com, hotmail.com, live.com, msn.com, hotmail.co.uk, live.co.uk]
  imapHost: outlook.office365.com
  imapPort: 993
  username: Filled in when you sign in
  passwordKind: Sign in with Microsoft (no password)
  steps:
    - Click Sign in with Microsoft below. The app shows a short code.
    - Open the Microsoft page the app links to, enter the code and sign in with your Outlook, Hotmail or Microsoft 365 account.
    - Microsoft asks whether Kavero Zederarevo may read your email and stay signed in. Click Accept. The app only reads, it never changes or sends mail.
    - Back in the app, click Test connection, then Save account. The app stays signed in and renews the sign-in by itself.
  notes: Microsoft has turned off passwords and app passwords for mail apps, so Outlook accounts sign in on Microsoft's page instead. For a work or school Microsoft 365 account, pick this provider too; your organisation may need to allow the app first. Microsoft may show the app as "unverified".
  signIn: microsoft
- id: yahoo
  name: Yahoo Mail
  domains: [yahoo.com, ymail.com, rocketmail.com, yahoo.co.uk, yahoo.co.in]
  imapHost: imap.mail.yahoo.com
  imapPort: 993
  username: Your full Yahoo address
  passwordKind: App password
  helpUrl: https://help.yahoo.com/kb/SLN15241.html
  steps:
    - Sign in at login.yahoo.com and open Account info → Account security.
    - Click Generate app password (or Manage app passwords).
    - Enter a name such as "Kavero Zederarevo" and click Generate password.
    - Copy the password and paste it into Password below.
- id: icloud
  name: iCloud Mail (Apple)
  domains: [icloud.com, me.com, mac.com]
  imapHost: imap.mail.me.com
  imapPort: 993
  username: Your iCloud Mail address (e.g. name@icloud.com)
  passwordKind: App-specific password
  helpUrl: https://support.apple.com/en-us/102654
  steps:
    - Make sure iCloud Mail is turned on for your Apple Account (Settings → [your name] → iCloud → Mail on an iPhone or Mac).
    - Two-factor authentication must be on for your Apple Account.
    - Sign in at account.apple.com and open Sign-In and Security → App-Specific Passwords.
    - Click Generate an app-specific password, name it "Kavero Zederarevo", and confirm with your Apple Account password.
    - Copy the password (format xxxx-xxxx-xxxx-xxxx) and paste it into Password below.
  notes: The Apple Mail app itself isn't a mail provider. Use this option for iCloud addresses; for other accounts you read in Apple Mail, choose that account's provider.
- id: zoho
  name: Zoho Mail
  domains: [zoho.com, zohomail.com, zohomail.in]
  imapHost: imap.zoho.com
  imapPort: 993
  username: Your full Zoho address
  passwordKind: App-specific password (if 2FA is on), otherwise your Zoho password
  helpUrl: https://www.zoho.com/mail/help/imap-access.html
  steps:
    - In Zoho Mail, open Settings → Mail Accounts → IMAP and tick IMAP Access.
    - If two-factor authentication is on, open accounts.zoho.com → Security → App Passwords, click Generate New Password, and copy it.
    - Paste the password into Password below.
  notes: Accounts in other Zoho data centres use a regional server, e.g. imap.zoho.in (India) or imap.zoho.eu (EU). Change the IMAP server if the test fails.
- id: aol
  name: AOL Mail
  domains: [aol.com, aim.com]
  imapHost: imap.aol.com
  imapPort: 993
  username: Your full AOL address
  passwordKind: App password
  helpUrl: https://help.aol.com/articles/Create-and-manage-app-password
  steps:
    - Sign in at login.aol.com and open Account info → Account security.
    - Click Generate app password (or Manage app passwords).
    - Enter a name such as "Kavero Zederarevo" and click Generate password.
    - Copy the password and paste it into Password below.
- id: gmx
  name: GMX
  domains: [gmx.com, gmx.us, gmx.co.uk]
  imapHost: imap.gmx.com
  imapPort: 993
  username: Your full GMX address
  passwordKind: Your GMX password, or an app-specific password if 2FA is on
  helpUrl: https://support.gmx.com/pop-imap/toggle.html
  steps:
    - In GMX, open Email → Settings → POP3 & IMAP.
    - Enable Allow access via POP3 and IMAP and save.
    - If two-factor authentication is on, create an app-specific password in the security settings and use it below.
  notes: GMX.de and GMX.net accounts use imap.gmx.net as the IMAP server.
- id: fastmail
  name: Fastmail
  domains: [fastmail.com, fastmail.fm]
  imapHost: imap.fastmail.com
  imapPort: 993
  username: Your full Fastmail address
  passwordKind: App password
  helpUrl: https://www.fastmail.help/hc/en-us/articles/360058752854
  steps:
    - Open Settings → Privacy & Security → Connected apps & API tokens.
    - Next to App passwords, click Manage → New app password.
    - Choose access "Mail (IMAP/POP/SMTP)", name it "Kavero Zederarevo", and generate it.
    - Copy the password and paste it into Password below.
- id: custom
  name: Other (IMAP)
  domains: []
  imapHost: ""
  imapPort: 993
  username: Usually your full email address
  passwordKind: Your mail password or an app password
  steps:
    - Look up your provider's IMAP settings. Search for "<provider> IMAP settings".
    - Enter the IMAP server and its SSL/TLS port (usually 993).
    - If your account uses two-factor authentication, create an app password with your provider and use it below.
    - Make sure IMAP access is enabled in your mail settings, then use Test connection.
)yaml";

}  // namespace

// The view points into a string literal, which lives as long as the program, so the caller may
// keep it without copying and has nothing to free. It is the unparsed YAML with its leading #
// lines, so getting it cannot fail, even where load_email_providers would.
std::string_view email_providers_text() { return kProviders; }

// Each caller gets a vector of its own and may change it without touching the constant or another
// caller's list. The domains of custom are empty, so a search by domain, which takes gmail.com to
// gmail, never lands on it; it has to be found by its id.
Result<std::vector<EmailProvider>> load_email_providers() {
    // The template argument sets the expected shape: a YAML sequence at the top, with each item
    // read through RecordTraits<EmailProvider>. Keys not marked kRequired there may be left out.
    // The outlook entry has no helpUrl, which the record keeps as a std::optional; gmail has no
    // signIn, and that member starts as SignIn::Password.
    return yaml::read_file_text<std::vector<EmailProvider>>(kProviders);
}

}  // namespace kz
