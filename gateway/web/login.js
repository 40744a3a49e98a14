// The login page: the password goes to POST /login as JSON; the gateway answers with the session
// cookie (which this script never sees), a refusal, or how long to wait after too many failures.
'use strict';

function show(text, state) {
  const p = document.getElementById('login-state');
  p.textContent = text;
  p.dataset.state = state;
  p.className = state === 'wait' || state === 'refused' ? 'state-offline' : '';
}

async function login(ev) {
  ev.preventDefault();
  const box = document.getElementById('password');
  show('checking', 'checking');
  try {
    const res = await fetch('/login', {
      method: 'POST', credentials: 'same-origin', cache: 'no-store',
      headers: {'Content-Type': 'application/json'}, body: JSON.stringify({password: box.value}),
    });
    box.value = '';
    if (res.ok) {
      show('Logged in.', 'opened');
      location.assign('/');
    } else if (res.status === 429) {
      show('Too many failed logins: try again in ' + res.headers.get('Retry-After') + ' s.', 'wait');
    } else if (res.status === 401) {
      show('Wrong password.', 'refused');
    } else {
      show('Refused: ' + (await res.json()).error, 'refused');
    }
  } catch (err) {
    show('The gateway did not answer: ' + err.message, 'refused');
  }
  document.body.dataset.attempts = Number(document.body.dataset.attempts || 0) + 1;
}

document.getElementById('login').addEventListener('submit', login);
document.body.dataset.ready = 'true';
