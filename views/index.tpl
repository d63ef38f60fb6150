<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>Welcome</title>
  <link rel="icon" href="/static/img/favicon.svg" type="image/svg+xml">
  <link rel="stylesheet" href="/static/css/site.css">
</head>
<body>
  <main class="card">
    <h1>Welcome</h1>
    <p class="lead">This page was rendered by the application's own template engine.</p>
    <dl>
      <dt>Website</dt>
      <dd><a href="https://{{.Website}}/">{{.Website}}</a></dd>
      <dt>Contact</dt>
      <dd><a href="mailto:{{.Email}}">{{.Email}}</a></dd>
      <dt>Route</dt>
      <dd><code>{{.RouterPattern}}</code></dd>
    </dl>
    <nav>
      <a href="/hello">Say hello</a>
      <a href="/getuser">Send some data</a>
    </nav>
  </main>
</body>
</html>
