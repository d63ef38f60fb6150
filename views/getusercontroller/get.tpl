<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>Send some data</title>
  <link rel="icon" href="/static/img/favicon.svg" type="image/svg+xml">
  <link rel="stylesheet" href="/static/css/site.css">
</head>
<body>
  <main class="card">
    <h1>Send some data</h1>
    <p class="lead">The server echoes what you post to <code>{{.RouterPattern}}</code>.</p>
    <form method="post" action="{{.RouterPattern}}">
      <label for="data">Data</label>
      <input id="data" name="data" type="text" autocomplete="off" required>
      <button type="submit">Send</button>
    </form>
    <nav><a href="/">Home</a></nav>
  </main>
</body>
</html>
